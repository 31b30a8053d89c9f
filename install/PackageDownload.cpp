#include "PackageDownload.h"

#include "DownloadResume.h"
#include "EndNotice.h"
#include "FileReplacement.h"
#include "Files.h"
#include "HostFallback.h"
#include "HttpClient.h"
#include "HttpError.h"
#include "Model.h"
#include "PackageNames.h"
#include "PackageVerification.h"
#include "ReplacementTemporaries.h"
#include "RunContext.h"
#include "RunView.h"
#include "ServiceHosts.h"
#include "Windows1252.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace halvio {

std::vector<std::string> packageHosts(const ServiceHosts& service, bool directConnection) {
    if (directConnection)
        return {service.officeServer, service.internalAddress};
    return {service.publicWebHost};
}

namespace {

// The piece in which kept bytes are read back into the digest, between two turns of the window.
constexpr std::size_t kReadBackPiece = std::size_t{8} << 20;

// A write to the package file or its record that fails is the disk's fault, not the host's.
template <typename Write> void writing(Write&& write) {
    try {
        write();
    } catch (const platform::SystemError& error) {
        throw PackageFileNotWritten(error);
    }
}

// A 206 whose bytes do not continue the kept ones: thrown from the reply's start, before any byte.
struct RangeNotContinued {};

std::optional<ResumeRecord> readRecord(const std::string& recordPath) {
    if (!platform::fileExists(recordPath))
        return std::nullopt;
    try {
        return parseResumeRecord(platform::readWholeFile(recordPath));
    } catch (const platform::SystemError&) {
        return std::nullopt; // unreadable: the download starts again
    }
}

std::optional<std::uint64_t> announcedLength(const platform::HttpHeaders& headers) {
    const auto length = platform::singleHeader(headers, "Content-Length");
    if (!length || length->empty() || length->find_first_not_of("0123456789") != std::string::npos ||
        length->size() > 19)
        return std::nullopt;
    return std::stoull(*length);
}

// The download of one package file across its hosts: the kept bytes, their record, and the digest.
class Download {
public:
    Download(RunContext& run, platform::FileReplacement& file, const std::string& recordPath,
             PackageFileDigest& digest)
        : m_run(run), m_file(file), m_recordPath(recordPath), m_digest(digest),
          m_record(readRecord(recordPath)) {}

    // One host: asked for the rest of the kept bytes, or for the whole file; once more for the whole
    // file when it does not continue them.
    void fetchFrom(const std::string& url, const std::string& fileName) {
        for (;;) {
            // Kept bytes are continued only under their record, and only when some are missing.
            if (m_file.size() > 0 && (!m_record || m_file.size() >= m_record->total))
                startAgain(std::nullopt);
            const std::uint64_t held = m_file.size();
            if (held > 0)
                m_run.model.log(fr("Reprise du téléchargement de ") + fileName + fr(" à l'octet ") +
                                std::to_string(held) + ".");
            try {
                request(url, held);
                return;
            } catch (const RangeNotContinued&) {
                // Asked for the whole file, a host that sends a part of it has failed like a broken one.
                if (held == 0)
                    throw platform::HttpError(fr("Réponse partielle (206) à la demande du fichier entier."));
            } catch (const platform::HttpError& error) {
                if (held == 0 || error.status() != 416)
                    throw;
            }
            startAgain(std::nullopt);
        }
    }

    DownloadedPackage outcome() const { return m_outcome; }

private:
    void request(const std::string& url, std::uint64_t held) {
        digestKept(held);
        const std::vector<std::string> headers =
            held > 0 ? resumeRequestHeaders(held, *m_record) : std::vector<std::string>{};
        m_run.http.get(
            url, headers,
            [&](long status, const platform::HttpHeaders& replyHeaders) -> std::int64_t {
                switch (replyUse(status, replyHeaders, held, m_record)) {
                case ReplyUse::Continue:
                    m_outcome = {true, m_record->total};
                    return static_cast<std::int64_t>(held);
                case ReplyUse::StartAgain:
                    startAgain(resumeRecordOf(replyHeaders));
                    m_outcome = {false, announcedLength(replyHeaders)};
                    return 0;
                case ReplyUse::Refused:
                    break;
                }
                throw RangeNotContinued{};
            },
            [&](std::string_view piece) {
                writing([&] { m_file.append(piece); });
                m_digest.add(piece);
            });
    }

    // The digest covers the kept bytes before the rest is added: read back from the disk in signed
    // mode, counted otherwise.
    void digestKept(std::uint64_t held) {
        if (m_digest.length() == held)
            return;
        m_digest.restart();
        if (!m_digest.hashes()) {
            m_digest.addCount(held);
            return;
        }
        writing([&] {
            platform::readFilePieces(
                m_file.temporary(), held, kReadBackPiece,
                [&](std::string_view piece) { m_digest.add(piece); }, m_run.paintAndTimers);
        });
    }

    // The file from its first byte, under the record of the reply that brings it (none: not kept).
    void startAgain(std::optional<ResumeRecord> record) {
        writing([&] { m_file.restart(); });
        m_digest.restart();
        m_record = std::move(record);
        if (m_record)
            writing([&] { platform::writeWholeFile(m_recordPath, resumeRecordText(*m_record)); });
        else
            platform::deleteFile(m_recordPath);
    }

    RunContext& m_run;
    platform::FileReplacement& m_file;
    const std::string& m_recordPath;
    PackageFileDigest& m_digest;
    std::optional<ResumeRecord> m_record;
    DownloadedPackage m_outcome;
};

} // namespace

DownloadedPackage downloadPackage(RunContext& run, const std::string& fileName,
                                  platform::FileReplacement& file, const std::string& recordPath,
                                  PackageFileDigest& digest, EndNotice& notice) {
    const bool directConnection = run.view.isChecked(CheckBoxId::DirectConnection);
    Download download(run, file, recordPath, digest);
    const auto attempt = [&](const std::string& host) {
        download.fetchFrom(packageAddress(host, fileName), fileName);
    };
    const std::exception_ptr failure = tryEachHost<std::string>(
        packageHosts(run.hosts, directConnection), attempt, [&](const HostFailure<std::string>& failed) {
            // The disk's fault, not the host's: another host would meet the same disk.
            if (dynamic_cast<const PackageFileNotWritten*>(&failed.error))
                return AfterFailure::GiveUp;
            // The public web host is the only host without the direct connection: its failure
            // is the package's own, told by the transfer.
            if (!directConnection)
                return AfterFailure::GiveUp;
            run.model.log(fr("impossible de recupérer de ") + failed.host);
            run.logForSupport(failed.host + fr(" : échec, ") + failed.error.what());
            if (failed.last)
                notice.boxes.push_back(
                    {fr("impossible de récupérer le fichier!\r\nDésactiver votre antivirus."), {}});
            return AfterFailure::TryNextHost;
        });
    if (failure)
        std::rethrow_exception(failure);
    return download.outcome();
}

std::vector<std::string> removeStalePartialDownloads(const std::string& folder,
                                                     const std::vector<std::string>& kept) noexcept {
    return platform::removeFilesNamed(folder, [&kept](const std::string& name) {
        return isPartialDownloadName(name) && std::find(kept.begin(), kept.end(), name) == kept.end();
    });
}

} // namespace halvio
