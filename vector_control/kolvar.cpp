// Kolvar: the vector-control block with the model-reference adaptive flux
// observer.
#include "vector_control/block.h"
#include "vector_control/block_descriptors.h"

const SFunctionDefinition kSFunction = vc::make_sfunction<vc::Kolvar>();
