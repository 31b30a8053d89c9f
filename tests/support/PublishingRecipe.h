#pragma once
// The README's recipe for publishing a package (its section "Publishing a package"), as a vendor runs
// it: the lines of its fenced blocks, the last one starting the service.

#include <filesystem>
#include <string>

namespace halvio::test {

struct PublishingRecipe {
    std::string preparation;    // every line before the service's start, as one shell script
    std::string serviceCommand; // the last line, continuation lines joined
    std::size_t commandCount = 0;
};

// Throws std::runtime_error when the section or its blocks are missing.
PublishingRecipe readmePublishingRecipe();

struct RecipeRun {
    int exitCode = -1;  // -1: did not end normally
    std::string output; // standard output and error
};

// Runs the preparation in `folder` with /bin/sh -e (the first failing command ends it), the built
// tools' folder first on PATH.
RecipeRun runRecipePreparation(const PublishingRecipe& recipe, const std::filesystem::path& folder);

} // namespace halvio::test
