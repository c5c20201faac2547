// Parts shared by several model files: the four chart variants, the chart
// table of the models that serve charts 4 to 6, and the checksum sets that
// more than one model answers. Only the files of models/ include this.
#pragma once

#include <cstddef>

#include "models/config.h"

namespace sfb {

extern const ChartVariant kMagnitudeFloor;
extern const ChartVariant kVoltageLimiter;
extern const ChartVariant kLinearVoltageLimiter;
extern const ChartVariant kCurrentLimiter;

// Chart 4 voltage limiter, chart 5 linear voltage limiter, chart 6 current
// limiter: the same table serves both build setups, since the block checksum
// words are chosen by the model's setup.
extern const ChartConfig kChartsFourToSix[3];

inline constexpr const char kDebugTargetName[] = "sfun";

// Answered for "target" by every model.
inline constexpr ChecksumWords kTargetChecksum{1423361203u, 3391795733u, 3776122849u, 257685367u};

// Answered for "makefile" by the standard-setup models with charts 4 to 6.
inline constexpr ChecksumWords kStandardMakefileChecksum{1616573482u, 130916892u, 1414047157u,
                                                         3515299713u};

// Answered for "makefile" by the alternate-setup models.
inline constexpr ChecksumWords kAlternateMakefileChecksum{4120209247u, 4008988997u, 3002546912u,
                                                          2229322736u};

template <std::size_t N>
constexpr ModelConfig make_model(const char* model_name, const ChartConfig (&charts)[N],
                                 BuildSetup build_setup, const ChecksumWords& overall,
                                 const ChecksumWords& machine, const ChecksumWords& makefile) {
  return ModelConfig{model_name,
                     kDebugTargetName,
                     charts,
                     static_cast<std::uint32_t>(N),
                     static_cast<std::int32_t>(N),
                     build_setup,
                     overall,
                     machine,
                     makefile,
                     kTargetChecksum};
}

// A model that serves charts 4 to 6 and answers the makefile checksum of its
// build setup.
constexpr ModelConfig charts_four_to_six_model(const char* model_name, BuildSetup build_setup,
                                               const ChecksumWords& overall,
                                               const ChecksumWords& machine) {
  return make_model(model_name, kChartsFourToSix, build_setup, overall, machine,
                    build_setup == BuildSetup::alternate ? kAlternateMakefileChecksum
                                                         : kStandardMakefileChecksum);
}

}  // namespace sfb
