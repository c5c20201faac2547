// Zentor: the vector-control block with the sliding-mode observer.
#include "vector_control/block.h"
#include "vector_control/block_descriptors.h"

const SFunctionDefinition kSFunction = vc::make_sfunction<vc::Zentor>();
