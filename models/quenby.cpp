// Model Quenby: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kQuenbyModel =
    charts_four_to_six_model("Quenby", BuildSetup::standard,
                             /*overall=*/{2913032758u, 1307857697u, 3872013015u, 2553527985u},
                             /*machine=*/{534755712u, 3713969085u, 215527185u, 1749305281u});

}  // namespace sfb
