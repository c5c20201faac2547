// The configurations of the ten chart S-functions, one per model. A
// deliverable is built with exactly one of the model files and refers to its
// own configuration only.
#pragma once

#include "models/config.h"

namespace sfb {

extern const ModelConfig kTovrinModel;
extern const ModelConfig kPalvekModel;
extern const ModelConfig kQuenbyModel;
extern const ModelConfig kDolvaneModel;
extern const ModelConfig kSelmikModel;
extern const ModelConfig kTarvelModel;
extern const ModelConfig kUlmindModel;
extern const ModelConfig kVornakModel;
extern const ModelConfig kWembraModel;
extern const ModelConfig kYarlunModel;

}  // namespace sfb
