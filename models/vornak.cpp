// Model Vornak: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kVornakModel =
    charts_four_to_six_model("Vornak", BuildSetup::standard,
                             /*overall=*/{1060115276u, 3676880246u, 3054131980u, 240566805u},
                             /*machine=*/{4060116010u, 3209784368u, 2455288180u, 1111149237u});

}  // namespace sfb
