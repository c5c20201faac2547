// Model Wembra: charts 4 to 6 in the alternate build setup.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kWembraModel =
    charts_four_to_six_model("Wembra", BuildSetup::alternate,
                             /*overall=*/{1591774571u, 1198740662u, 1620579679u, 982317878u},
                             /*machine=*/{3582839549u, 937005306u, 2295495129u, 649937391u});

}  // namespace sfb
