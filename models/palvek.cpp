// Model Palvek: charts 4 to 6.
#include "models/models.h"
#include "shared.h"

namespace sfb {

constexpr ModelConfig kPalvekModel =
    charts_four_to_six_model("Palvek", BuildSetup::standard,
                             /*overall=*/{3085880332u, 3253173503u, 3716211533u, 1585056302u},
                             /*machine=*/{1438387917u, 74666295u, 995770082u, 3011847077u});

}  // namespace sfb
