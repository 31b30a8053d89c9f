/*
 * Takes the shell commands from the README's "Publishing a package" section and runs all of them
 * but the last. readmePublishingRecipe keeps the non-empty lines inside ``` fences up to the next
 * "## " heading and joins lines continued with a trailing backslash. The last command becomes
 * serviceCommand and the rest become preparation. runRecipePreparation runs preparation under sh
 * -e in a given folder, with the build's bin directory first on PATH and output and errors merged.
 */
#include "PublishingRecipe.h"

#include "TestFiles.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sstream>
#include <stdexcept>

namespace halvio::test {

PublishingRecipe readmePublishingRecipe() {
    const std::string readme = readBytes(HALVIO_SOURCE_DIR "/README.md");
    const size_t section = readme.find("\n## Publishing a package");
    if (section == std::string::npos)
        throw std::runtime_error("README.md has no section \"Publishing a package\"");
    // When the section is the README's last, end is npos, and substr takes everything to the end
    // of the file.
    const size_t end = readme.find("\n## ", section + 1);
    std::istringstream text(readme.substr(section, end - section));
    std::vector<std::string> lines;
    bool inBlock = false;
    std::string pending;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock || line.empty())
            continue;
        // The backslash is dropped and the line is kept pending. For example, "make \" then "all"
        // join into "make all".
        if (line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }
    // At least two commands are required: one or more for preparation and the service command.
    if (lines.size() < 2)
        throw std::runtime_error("README.md: the recipe's blocks were not found");
    PublishingRecipe recipe;
    recipe.serviceCommand = lines.back();
    lines.pop_back();
    for (const std::string& line : lines)
        recipe.preparation += line + "\n";
    // Commands are counted after joining, so a continued command counts once. For example, three
    // joined lines give two preparation lines and a commandCount of 3.
    recipe.commandCount = lines.size() + 1;
    return recipe;
}

RecipeRun runRecipePreparation(const PublishingRecipe& recipe, const std::filesystem::path& folder) {
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(folder.string()));
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QString(HALVIO_BINARY_DIR "/bin:") + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    // -e makes the shell stop at the first command that fails, and the exit code reports it.
    shell.start("/bin/sh", {"-e", "-c", QString::fromStdString(recipe.preparation)});
    RecipeRun run;
    // The shell gets two minutes. After that it is killed, the crash exit keeps run.exitCode at
    // its default, and the output read so far is still returned.
    if (!shell.waitForFinished(120000)) {
        shell.kill();
        shell.waitForFinished();
    }
    run.output = shell.readAll().toStdString();
    if (shell.exitStatus() == QProcess::NormalExit)
        run.exitCode = shell.exitCode();
    return run;
}

} // namespace halvio::test
