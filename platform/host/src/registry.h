// The host's registries of models and chart blocks, through which the MATLAB
// functions that the host registers find what they answer about.
#pragma once

#include <string>
#include <vector>

#include "host/block.h"
#include "host/model.h"

namespace host {

void register_model(Model* model);
void unregister_model(Model* model);
// The model of that name made last and still alive, or null.
Model* find_model(const std::string& name);

void register_chart_block(Block* block);
void unregister_chart_block(Block* block);
// The chart block with that handle, or null.
Block* find_chart_block(double handle);
// The chart blocks of a model, in the order they were made.
std::vector<Block*> chart_blocks_of(const Model& model);
// A handle that no other chart block of the process has.
double new_chart_handle();

}  // namespace host
