// Model Tovrin: the three vector limiters as charts 4 to 6 between two
// magnitude floors, charts 3 and 7.
#include "models/models.h"
#include "shared.h"

namespace sfb {
namespace {

constexpr ChartConfig kTovrinCharts[] = {
    {3, 0, &kMagnitudeFloor}, {4, 1, &kVoltageLimiter}, {5, 2, &kLinearVoltageLimiter},
    {6, 3, &kCurrentLimiter}, {7, 4, &kMagnitudeFloor},
};

}  // namespace

constexpr ModelConfig kTovrinModel =
    make_model("Tovrin", kTovrinCharts, BuildSetup::standard,
               /*overall=*/{2611680037u, 3518424414u, 3312076280u, 1450965463u},
               /*machine=*/{1112796498u, 3474728687u, 644607401u, 1571213183u},
               /*makefile=*/{1745701918u, 1553004990u, 410484151u, 2859201381u});

}  // namespace sfb
