/*
 * Writes and reads the outcome message as CR LF lines of key=value, the first always the format
 * key with its number. outcomeMessageBody flattens each text with field() and each package into
 * seven "|"-separated fields. parseOutcomeMessage splits the lines, checks the first, then
 * dispatches on each key, handing package lines to packageLine, which splits them with fields()
 * and reads numbers with number() and seconds(). Both directions map enums to words through the
 * same two tables, so every word written is one the parser knows.
 */
#include "OutcomeMessage.h"

#include "TextLines.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace halvio {

namespace {

constexpr std::string_view kFormatKey = "halvio-outcome";

// These words are what the message carries for each enum value, and the parser accepts only these,
// so renaming one breaks reading messages already sent.
constexpr std::array<std::pair<OutcomeRun, std::string_view>, 3> kRunNames{{
    {OutcomeRun::Completed, "completed"},
    {OutcomeRun::Failed, "failed"},
    {OutcomeRun::Abandoned, "abandoned"},
}};

constexpr std::array<std::pair<PackageResult, std::string_view>, 6> kResultNames{{
    {PackageResult::Installed, "installed"},
    {PackageResult::InstalledElsewhere, "installed-elsewhere"},
    {PackageResult::Refused, "refused"},
    {PackageResult::Failed, "failed"},
    {PackageResult::Current, "current"},
    {PackageResult::NotReached, "not-reached"},
}};

// One field of one line: no line break, and no "|" where fields follow it.
std::string field(std::string_view text, bool lastField) {
    // The cut to kOutcomeTextLimit bytes comes before the replacement, so a 600-byte text keeps
    // its first 500 bytes with breaks turned to blanks.
    std::string out(text.substr(0, kOutcomeTextLimit));
    for (char& c : out)
        if (c == '\r' || c == '\n' || (!lastField && c == '|'))
            c = ' ';
    return out;
}

// Accepts only a text that from_chars reads to its end: "12" gives 12, while "12a", " 12", "+12"
// and the empty text give nothing; for an unsigned type "-1" gives nothing too.
template <typename Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<double> seconds(std::string_view text) {
    // "12.3": whole seconds and tenths, read without the locale.
    const size_t dot = text.find('.');
    const auto whole = number<std::uint64_t>(text.substr(0, dot));
    if (!whole)
        return std::nullopt;
    double value = static_cast<double>(*whole);
    // With a dot, digits must stand on both sides: "12.3" gives 12 + 3/10 and "12.25" gives 12.25,
    // while "12." and ".5" fail because number() refuses the empty text, and four decimals or more
    // fail the size check.
    if (dot != std::string_view::npos) {
        const std::string_view tenths = text.substr(dot + 1);
        const auto fraction = number<std::uint64_t>(tenths);
        if (!fraction || tenths.size() > 3)
            return std::nullopt;
        double scale = 1;
        for (size_t i = 0; i < tenths.size(); ++i)
            scale *= 10;
        value += static_cast<double>(*fraction) / scale;
    }
    return value;
}

std::string secondsText(double value) {
    // A negative value and NaN both become 0, since every comparison with NaN is false; 12.34 is
    // written "12.3", which seconds() reads back.
    if (!(value >= 0))
        value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::vector<std::string_view> fields(std::string_view line, size_t count) {
    std::vector<std::string_view> out;
    // Splits at most count-1 times, so the last part keeps any further "|": with count 7, "a|b|c"
    // gives three parts and the caller faults, while "a|b|c|d|e|f|g|h" gives seven, the last being
    // "g|h".
    while (out.size() + 1 < count) {
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos)
            break;
        out.push_back(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    out.push_back(line);
    return out;
}

std::optional<OutcomePackage> packageLine(std::string_view value, std::string& fault) {
    const auto parts = fields(value, 7);
    if (parts.size() != 7) {
        fault = "package: NAME|DATE|RESULT|CATEGORY|BYTES|SECONDS|CAUSE expected";
        return std::nullopt;
    }
    OutcomePackage package;
    package.name = parts[0];
    package.date = parts[1];
    bool known = false;
    for (const auto& [result, name] : kResultNames)
        if (parts[2] == name) {
            package.result = result;
            known = true;
        }
    // The result is checked before the name, so a line with both faults reports the unknown
    // result.
    if (!known || package.name.empty()) {
        fault = known ? "package: no name" : "package: unknown result \"" + std::string(parts[2]) + "\"";
        return std::nullopt;
    }
    package.category = parts[3];
    const auto bytes = number<std::uint64_t>(parts[4]);
    const auto time = seconds(parts[5]);
    if (!bytes || !time) {
        fault = "package " + package.name + ": bytes and seconds must be numbers";
        return std::nullopt;
    }
    package.bytes = *bytes;
    package.seconds = *time;
    package.cause = parts[6];
    return package;
}

} // namespace

std::string_view outcomeRunName(OutcomeRun run) {
    for (const auto& [value, name] : kRunNames)
        if (value == run)
            return name;
    return {};
}

std::string_view packageResultName(PackageResult result) {
    for (const auto& [value, name] : kResultNames)
        if (value == result)
            return name;
    return {};
}

std::string outcomeMessageBody(const OutcomeMessage& message) {
    std::string body;
    auto line = [&body](std::string_view key, std::string_view value) {
        body.append(key).append("=").append(value).append("\r\n");
    };
    // The format written is message.format, while the parser accepts only kOutcomeFormat on the
    // first line, so a body reads back only when the default format is kept.
    line(kFormatKey, std::to_string(message.format));
    line("updater", field(message.updater, true));
    line("key", field(message.key, true));
    line("run", outcomeRunName(message.run));
    line("cause", field(message.cause, true));
    // Every field before the cause goes through field() with lastField false, so a "|" in a name,
    // date or category becomes a blank and cannot shift the fields the parser counts.
    for (const OutcomePackage& package : message.packages)
        line("package", field(package.name, false) + "|" + field(package.date, false) + "|" +
                            std::string(packageResultName(package.result)) + "|" +
                            field(package.category, false) + "|" + std::to_string(package.bytes) + "|" +
                            secondsText(package.seconds) + "|" + field(package.cause, true));
    line("refused-statements", std::to_string(message.refusedStatements));
    for (size_t i = 0; i < message.serverMessages.size() && i < kOutcomeServerMessages; ++i)
        line("server-message", field(message.serverMessages[i], true));
    return body;
}

std::optional<OutcomeMessage> parseOutcomeMessage(std::string_view bytes, std::string& fault) {
    if (bytes.size() > kOutcomeMessageLimit) {
        fault = "larger than " + std::to_string(kOutcomeMessageLimit) + " bytes";
        return std::nullopt;
    }
    const std::vector<std::string> lines = splitLines(bytes);
    if (lines.empty() || lines.front() != std::string(kFormatKey) + "=" + std::to_string(kOutcomeFormat)) {
        fault = "the first line is not " + std::string(kFormatKey) + "=" + std::to_string(kOutcomeFormat);
        return std::nullopt;
    }
    OutcomeMessage message;
    bool hasRun = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& text = lines[i];
        if (text.empty())
            continue;
        const size_t equals = text.find('=');
        const std::string key = text.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (equals == std::string::npos) {
            fault = where + "key=value expected";
            return std::nullopt;
        }
        if (key == "updater") {
            message.updater = value;
        } else if (key == "key") {
            message.key = value;
        } else if (key == "run") {
            // hasRun also records that a run= line was seen, which the check after the loop
            // requires; an unknown word faults at once.
            for (const auto& [run, name] : kRunNames)
                if (value == name) {
                    message.run = run;
                    hasRun = true;
                }
            if (!hasRun) {
                fault = where + "unknown run \"" + value + "\"";
                return std::nullopt;
            }
        } else if (key == "cause") {
            message.cause = value;
        } else if (key == "package") {
            std::string packageFault;
            auto package = packageLine(value, packageFault);
            if (!package) {
                fault = where + packageFault;
                return std::nullopt;
            }
            message.packages.push_back(std::move(*package));
        } else if (key == "refused-statements") {
            // Read as int so that a leading minus parses and is then refused here with the same
            // fault as a text that is no number.
            const auto count = number<int>(value);
            if (!count || *count < 0) {
                fault = where + "refused-statements must be a count";
                return std::nullopt;
            }
            message.refusedStatements = *count;
        } else if (key == "server-message") {
            // Further server-message lines are dropped without a fault, matching the cap that
            // outcomeMessageBody applies.
            if (message.serverMessages.size() < kOutcomeServerMessages)
                message.serverMessages.push_back(value);
        } else {
            fault = where + "unknown key \"" + key + "\"";
            return std::nullopt;
        }
    }
    if (!hasRun) {
        fault = "no run= line";
        return std::nullopt;
    }
    return message;
}

} // namespace halvio
