// Every deliverable exports mexFunction and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export_table.h"

namespace {

// Collects paths at any depth below SFB_MEX_DIR, in the iterator's unspecified order. The
// extension is compared with its leading dot, so SFB_MEX_SUFFIX has to carry one.
std::vector<std::string> deliverables() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SFB_MEX_DIR))
    if (entry.path().extension() == SFB_MEX_SUFFIX) files.push_back(entry.path().string());
  return files;
}

TEST(Deliverables, ExportOnlyMexFunction) {
  const std::vector<std::string> files = deliverables();
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    std::string error;
    const std::vector<std::string> names = testsupport::exported_symbols(f, &error);
    EXPECT_EQ(error, "") << f;
    // Comparing whole vectors makes an extra name fail as well as a missing one.
    EXPECT_EQ(names, std::vector<std::string>{"mexFunction"}) << f;
  }
}

TEST(Deliverables, TheVectorControlBlocksAreBuilt) {
  for (const char* name : {"Jastel", "Zentor", "Kolvar"})
    EXPECT_TRUE(std::filesystem::exists(std::string(SFB_MEX_DIR) + "/" + name + SFB_MEX_SUFFIX))
        << name;
}

}  // namespace
