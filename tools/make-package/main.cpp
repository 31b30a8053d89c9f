// make-package: a package file is a ZIP archive whose first entry is the package content, encrypted with
// traditional PKWARE encryption under the package password.
#include "Files.h"
#include "OptionParser.h"
#include "TextLines.h"
#include "Windows1252.h"
#include "ZipError.h"
#include "ZipReader.h"
#include "ZipWriter.h"

#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The same text serves the parser and usageError, so it is printed with any option error.
const char* const kUsage =
    "usage: make-package (--file PATH | --script TEXT [--script TEXT]... | --stdin) [options] OUT.zip\n"
    "  --file PATH        the package content: the file's bytes\n"
    "  --script TEXT      a script line (UTF-8 on the command line, stored as Windows-1252 with CR LF\n"
    "                     line ends); repeatable, each one more line; line breaks inside TEXT split it\n"
    "  --stdin            the package content: standard input's bytes\n"
    "  --entry-name NAME  name of the first entry (default: the file's name, else OUT's name\n"
    "                     with .sql for a script and no extension for standard input)\n"
    "  --extra-file PATH  a further entry after the content, which the updater ignores; repeatable\n"
    "  --password TEXT    package password (default: -vorpa); an empty one stores unencrypted\n"
    "OUT.zip's folder is created when it is missing.\n";

// Used whenever --password is absent; passing an empty value replaces it with "".
const char* const kPackagePassword = "-vorpa";

struct Options {
    // An optional, so that giving --file is told apart from leaving it out.
    std::optional<std::string> file;
    std::vector<std::string> scriptLines;
    bool fromStdin = false;
    std::string entryName;
    std::vector<std::string> extraFiles;
    std::string password = kPackagePassword;
    std::string output;
};

// Collects the options, then checks that exactly one content source and one output were given.
Options parseOptions(int argc, char** argv) {
    Options options;
    halvio::tools::OptionParser(kUsage)
        .withEqualsForm()
        .flag("--stdin", options.fromStdin)
        .value("--file", [&](const std::string& value) { options.file = value; })
        .value("--script", [&](const std::string& value) { options.scriptLines.push_back(value); })
        .value("--entry-name", options.entryName)
        .value("--extra-file", [&](const std::string& value) { options.extraFiles.push_back(value); })
        .value("--password", options.password)
        .words([&](const std::string& word) {
            // The only positional word is the output, and a second one is refused.
            if (!options.output.empty())
                throw std::invalid_argument("more than one output file: " + word);
            options.output = word;
        })
        .parse(argc, argv);
    // Repeated --script options count as one source: "--script a --script b" gives 1, while
    // "--file x --stdin" gives 2 and is refused.
    const int sources =
        (options.file ? 1 : 0) + (options.scriptLines.empty() ? 0 : 1) + (options.fromStdin ? 1 : 0);
    if (sources != 1)
        throw std::invalid_argument("give exactly one of --file, --script, --stdin");
    if (options.output.empty())
        throw std::invalid_argument("no output file");
    return options;
}

std::string scriptContent(const std::vector<std::string>& arguments) {
    std::vector<std::string> lines;
    for (const std::string& argument : arguments) {
        // Each argument is converted to Windows-1252 before splitting, so "a\nb" adds two lines.
        const std::vector<std::string> split = halvio::splitLines(halvio::cp1252FromUtf8(argument));
        // An argument that splits into no lines still adds one empty line, so each --script option
        // adds at least one line.
        if (split.empty())
            lines.emplace_back();
        lines.insert(lines.end(), split.begin(), split.end());
    }
    return halvio::joinCrLfLines(lines);
}

// The package's folder is made when missing (a catalog's packages/ folder, on its first package); a
// folder that cannot be made or written is named, which the ZIP library's own message does not do.
void writeIntoFolder(const halvio::platform::ZipWriter& writer, const std::string& output) {
    namespace fs = std::filesystem;
    // Made absolute so that a bare "OUT.zip" gets the current folder as its parent rather than an
    // empty path.
    const fs::path folder = fs::absolute(output).parent_path();
    std::error_code error;
    // An existing folder is not an error; only a folder that cannot be made sets `error`.
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create the folder " + folder.string() + ": " + error.message());
    try {
        writer.writeTo(output);
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot write " + output + " in the folder " + folder.string() + ": " +
                                 failure.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        // Parse errors go through usageError, whose return value becomes the exit status; all
        // other errors below give 1.
        return halvio::tools::usageError("make-package", error.what(), kUsage);
    }
    try {
        namespace fs = std::filesystem;
        std::string content;
        std::string entryName = options.entryName;
        // Used for default entry names: "out/pkg.zip" gives "pkg" for standard input and "pkg.sql"
        // for a script.
        const std::string stem = fs::path(options.output).stem().string();
        // The updater refuses, as a damaged package, a first entry that inflates to more than this.
        const auto tooLarge = [](std::uintmax_t size) {
            return std::runtime_error("the content has " + std::to_string(size) + " bytes, more than the " +
                                      std::to_string(halvio::platform::ZipReader::kMaxEntrySize) +
                                      " that the updater unpacks");
        };
        if (options.file) {
            // The file is checked by size before it is read, so an oversized file is never loaded
            // into memory.
            if (const auto size = fs::file_size(*options.file);
                size > halvio::platform::ZipReader::kMaxEntrySize)
                throw tooLarge(size);
            content = halvio::platform::readWholeFile(*options.file);
            if (entryName.empty())
                entryName = fs::path(*options.file).filename().string();
        } else if (options.fromStdin) {
            content.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            if (entryName.empty())
                entryName = stem;
        } else {
            content = scriptContent(options.scriptLines);
            if (entryName.empty())
                entryName = stem + ".sql";
        }

        // This check covers standard input and scripts, whose size is known only once read, and a
        // file that grew after its size was taken.
        if (content.size() > halvio::platform::ZipReader::kMaxEntrySize)
            throw tooLarge(content.size());
        halvio::platform::ZipWriter writer(options.password);
        // Taken before the move, after which `content` no longer holds the bytes.
        const size_t contentSize = content.size();
        // Added first, because the package's content is its first entry; the extra files follow it
        // in command-line order.
        writer.addEntry(entryName, std::move(content));
        for (const std::string& extra : options.extraFiles)
            writer.addEntry(fs::path(extra).filename().string(), halvio::platform::readWholeFile(extra));
        writeIntoFolder(writer, options.output);
        // Reports the content size next to the size of the finished package file.
        std::cout << "make-package: " << options.output << ": entry " << entryName << ", " << contentSize
                  << " bytes, " << fs::file_size(options.output) << " bytes in the package file" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "make-package: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
