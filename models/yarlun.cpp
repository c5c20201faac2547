// Model Yarlun: the three vector limiters as charts 1 to 3.
#include "models/models.h"
#include "shared.h"

namespace sfb {
namespace {

constexpr ChartConfig kYarlunCharts[] = {
    {1, 0, &kVoltageLimiter},
    {2, 1, &kLinearVoltageLimiter},
    {3, 2, &kCurrentLimiter},
};

}  // namespace

constexpr ModelConfig kYarlunModel =
    make_model("Yarlun", kYarlunCharts, BuildSetup::standard,
               /*overall=*/{4017483128u, 1842056376u, 2949564838u, 236701846u},
               /*machine=*/{3515237472u, 3715355301u, 2860680971u, 3659196942u},
               /*makefile=*/{1783819545u, 3930671802u, 3080641103u, 1896543087u});

}  // namespace sfb
