// Model Selmik: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kSelmikModel =
    charts_four_to_six_model("Selmik", BuildSetup::standard,
                             /*overall=*/{134269908u, 872805000u, 1404236470u, 15332525u},
                             /*machine=*/{1009991736u, 1288914486u, 1294257946u, 3544229193u});

}  // namespace sfb
