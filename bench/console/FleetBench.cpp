// The console's questions about the clinics' updaters over a large outcomes folder: writes DAYS
// outcomes (one a day) of each of CODES clinics, each offering 20 packages, a few clinics failing one
// of them every day and a few on an older updater; builds the outcome index from the files, then times
// the first page's clinics to look at and one package's adoption, both from the index alone.
//   console_fleet_bench FOLDER [CODES] [DAYS]
// Last line: "RESULT name=value ..." for scripts/bench.
#include "ConsoleData.h"
#include "DateTime.h"
#include "FleetPages.h"
#include "OutcomeIndex.h"
#include "OutcomeMessage.h"
#include "OutcomeStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace halvio;
using namespace halvio::tools::console;

namespace {

// The day after the last outcome written with the default 30 days (2026.12.09); it is passed to
// attentionItems as today.
constexpr const char* kToday = "2026.12.10";
// Packages in each outcome; package 5 is the one the failing clinics fail and whose adoption is
// timed.
constexpr int kPackages = 20;
// Runs of each question; the median is reported.
constexpr int kRuns = 7;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pads to two digits: 7 gives "07" and 12 stays "12".
std::string two(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string packageName(int i) {
    return "PAQUET_" + two(i);
}

// Clinics whose number divides by 20 report updater 0.9.0, and those dividing by 50 fail package 5
// every day. With 2000 codes that makes 100 older updaters and 40 failing clinics, 20 of them
// both.
std::string outcomeBytes(int clinic, int day) {
    OutcomeMessage message;
    message.updater = clinic % 20 == 0 ? "0.9.0" : "1.0.0";
    message.key = "3f2a9c0d41b7e655";
    const bool failing = clinic % 50 == 0;
    message.run = failing ? OutcomeRun::Failed : OutcomeRun::Completed;
    // The literal is cut after each \xE9 because a hex escape runs on through every following hex
    // digit, and the c and e that follow are hex digits.
    if (failing)
        message.cause = "Impossible de r\xE9"
                        "cup\xE9rer le fichier! R\xE9"
                        "essayer plus tard.";
    for (int i = 0; i < kPackages; ++i) {
        OutcomePackage package{packageName(i), "2026.11.01 08:00:00", PackageResult::Current, "", "", 0, 0};
        // Package 5 fails only for failing clinics. Otherwise every package is installed on day 0
        // and reported current on later days.
        if (i == 5 && failing)
            package = {packageName(i),
                       "2026.11.01 08:00:00",
                       PackageResult::Failed,
                       "download",
                       "HTTP/1.1 404 Not Found",
                       0,
                       0.2};
        else if (day == 0)
            package.result = PackageResult::Installed;
        message.packages.push_back(package);
    }
    return outcomeMessageBody(message);
}

// With kRuns at 7, index 3 of the sorted times is the exact middle.
template <typename Question> double medianMs(Question question) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        question();
        times.push_back(secondsSince(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_fleet_bench FOLDER [CODES] [DAYS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // The defaults give 2000 clinics over 30 days, which is 60000 outcome files.
    const int codes = argc > 2 ? std::stoi(argv[2]) : 2000;
    const int days = argc > 3 ? std::stoi(argv[3]) : 30;

    std::vector<ClinicSummary> clinics;
    for (int clinic = 0; clinic < codes; ++clinic) {
        // Codes run from C10000 upward, so the 2000th clinic is C11999.
        const std::string code = "C" + std::to_string(10000 + clinic);
        const fs::path clinicFolder = folder / "outcomes" / tools::OutcomeStore::codeFolderName(code);
        fs::create_directories(clinicFolder);
        for (int day = 0; day < days; ++day) {
            // Day 0 is received on 2026.11.10 at 08:00, and with 30 days the last is 2026.12.09.
            // File names look like 20261110-080000_1.txt.
            const DateTime received = addDays({2026, 11, 10, 8, 0, 0}, day);
            const std::string name =
                std::to_string(received.year) + two(received.month) + two(received.day) + "-080000_1.txt";
            std::ofstream(clinicFolder / name, std::ios::binary) << outcomeBytes(clinic, day);
        }
        ClinicSummary summary;
        summary.code = code;
        // One clinic in 40 last reported on 2026.11.20, which is 50 of the default 2000. The rest
        // reported on 2026.12.09, the day before kToday.
        summary.lastReportAt = clinic % 40 == 0 ? "2026.11.20 08:00:00" : "2026.12.09 08:00:00";
        clinics.push_back(summary);
    }
    // The product is taken as size_t, so large CODES and DAYS cannot overflow an int.
    const size_t outcomes = static_cast<size_t>(codes) * static_cast<size_t>(days);
    std::printf("console_fleet_bench: %zu outcomes of %d clinics written\n", outcomes, codes);

    const auto buildStart = std::chrono::steady_clock::now();
    // Only the index's construction from the files is timed here.
    OutcomeIndex index(folder);
    const double buildSeconds = secondsSince(buildStart);
    std::printf("console_fleet_bench: index of %zu outcomes built in %.1f s\n", index.outcomeCount(),
                buildSeconds);

    // The outcome files moved away: the questions are answered from the index alone.
    fs::rename(folder / "outcomes", folder / "outcomes-away");
    size_t items = 0;
    // attentionSection's result is dropped but still built, so each run times the items and their
    // section together.
    const double attentionMs = medianMs([&] {
        const auto found = attentionItems(index, clinics, kToday, "3f2a9c0d41b7e655");
        items = found.size();
        (void)attentionSection(found);
    });
    PackageAdoption adoption;
    const double adoptionMs =
        medianMs([&] { adoption = index.adoption(packageName(5), "2026.11.01 08:00:00"); });
    std::printf("console_fleet_bench: first page's clinics to look at: %zu items in %.1f ms (median of %d)\n",
                items, attentionMs, kRuns);
    std::printf("console_fleet_bench: adoption of %s: %d installed, %d failing, in %.2f ms (median of %d)\n",
                packageName(5).c_str(), adoption.installed, adoption.failing, adoptionMs, kRuns);
    // fleet_index_outcomes_per_s divides the outcomes written by the build time: 60000 in 2.0 s
    // gives 30000.
    std::printf(
        "RESULT fleet_outcomes=%zu fleet_index_outcomes_per_s=%.0f attention_ms=%.1f adoption_ms=%.2f\n",
        outcomes, static_cast<double>(outcomes) / buildSeconds, attentionMs, adoptionMs);
    // Exits 0 only when both medians are under 100 ms; the build time does not affect the status.
    return attentionMs < 100 && adoptionMs < 100 ? 0 : 1;
}
