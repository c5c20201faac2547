// Model Ulmind: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kUlmindModel =
    charts_four_to_six_model("Ulmind", BuildSetup::standard,
                             /*overall=*/{3137134171u, 2851069638u, 1609098853u, 1773078298u},
                             /*machine=*/{4019034471u, 4164769348u, 3607812315u, 4262151727u});

}  // namespace sfb
