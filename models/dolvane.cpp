// Model Dolvane: charts 4 to 6 in the alternate build setup.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kDolvaneModel =
    charts_four_to_six_model("Dolvane", BuildSetup::alternate,
                             /*overall=*/{1539190054u, 3217438685u, 1287159746u, 2933955458u},
                             /*machine=*/{2585469793u, 362610749u, 781343969u, 536950068u});

}  // namespace sfb
