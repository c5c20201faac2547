// Model Tarvel: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kTarvelModel =
    charts_four_to_six_model("Tarvel", BuildSetup::standard,
                             /*overall=*/{1783774457u, 1721616628u, 903456964u, 3515367472u},
                             /*machine=*/{4183315920u, 1986564320u, 2671681188u, 2943191984u});

}  // namespace sfb
