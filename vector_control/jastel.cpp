// Jastel: the vector-control block with the back-EMF observer.
#include "vector_control/block.h"
#include "vector_control/block_descriptors.h"

const SFunctionDefinition kSFunction = vc::make_sfunction<vc::Jastel>();
