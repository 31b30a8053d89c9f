#include "UpdateRun.h"

#include "ConnectionAtStart.h"
#include "EndRequest.h"
#include "Exchange.h"
#include "Files.h"
#include "KeyFingerprint.h"
#include "KlisoIni.h"
#include "OutcomePost.h"
#include "PackageTransfer.h"
#include "ProcessEnd.h"
#include "ProgramPath.h"
#include "ProxySetting.h"
#include "ProxyText.h"
#include "RunView.h"
#include "ServiceConversation.h"
#include "TransferProgress.h"
#include "UpdaterVersion.h"
#include "VendorKey.h"
#include "Windows1252.h"
#include "WorkstationNotifier.h"

namespace halvio {

UpdateRun::UpdateRun(RunView& view, const std::string& programFile)
    : model(view), HTTP(platform::HttpClient::Options{true}), httplocal(notificationClientOptions()),
      runLog(platform::joinPath(platform::folderOf(programFile), "maj_kliso.log")),
      crashReport(platform::joinPath(platform::folderOf(programFile), "maj_kliso.err")),
      context{view, model, HTTP, httplocal, uz, programFile, platform::folderOf(programFile)},
      m_outcomeClient(outcomeClientOptions()) {
    HTTP.setIdle([&view] { view.processMessages(); });
    httplocal.setIdle([&view] { view.processMessages(); });
    // A statement over a whole table (the DIAG migration's), a package recorded whole or unpacked keep
    // the window from its messages for seconds: it goes on painting and running its timers meanwhile.
    // Clicks and keys wait for the call to end, as they always have: no step starts in the middle
    // of another.
    const auto paintAndTimers = [&view] { view.servePaintAndTimers(); };
    model.IB.attachment().setIdle(paintAndTimers);
    model.ibfax.attachment().setIdle(paintAndTimers);
    uz.setIdle(paintAndTimers);
    // No click during the post: "Abandonner" waits for it, bounded as it is.
    m_outcomeClient.setIdle(paintAndTimers);
    context.paintAndTimers = paintAndTimers;
    context.supportLog = [this](const std::string& line) { runLog.append(line); };
    HTTP.setEvents(transferProgressEvents(context));

    context.saveBetaFlag = [this](bool directConnection) {
        rewriteBetaFlag(klisoIniPath(context.programFolder), directConnection);
    };

    startRunLog(fr("===== Démarrage de la mise à jour par internet : ") + programFile);
    runLog.append(fr("Version du programme de mise à jour : ") + kUpdaterVersion);
    crashReport.alsoLog = [this](const std::string& text) {
        runLog.append(text);
        m_outcome = {RunResult::Failed, text};
    };
    crashReport.endRun = [this] { endAfterError(); };
}

void UpdateRun::startRunLog(const std::string& firstLine) {
    if (runLog.startRun(firstLine))
        return;
    // A program folder that cannot be written: support still finds the run in the user's temporary
    // folder, and the log's first line there says whose run it is and why it is there.
    const std::string fallback = platform::inTemporaryFolder("maj_kliso.log");
    if (fallback.empty())
        return;
    runLog.moveTo(fallback);
    runLog.startRun(fr("Journal enregistré dans ") + fallback + fr(" : le dossier du programme ") +
                    context.programFolder + fr(" ne peut pas être écrit."));
    runLog.append(firstLine);
}

UpdateRun::~UpdateRun() {
    runLog.append(outcomeLine(m_outcome));
}

template <typename Step> void UpdateRun::asStep(Step&& step) {
    ++m_stepsUnderWay;
    try {
        step();
    } catch (const RunAbandoned&) {
        --m_stepsUnderWay;
        endAbandoned();
    } catch (...) {
        --m_stepsUnderWay;
        throw;
    }
    --m_stepsUnderWay;
    // Pressed while the step ran its last part, which served no more messages.
    if (m_abandonRequested && m_stepsUnderWay == 0)
        endAbandoned();
}

void UpdateRun::abandon() {
    if (m_abandonLine.empty())
        m_abandonLine = fr("Mise à jour abandonnée par l'utilisateur.");
    m_abandonRequested = true;
    if (m_stepsUnderWay == 0)
        endAbandoned();
}

namespace {
std::string sessionEndLine() {
    return fr("Mise à jour abandonnée : la session du poste se termine.");
}
} // namespace

bool UpdateRun::followEndRequest() {
    if (!platform::endRequested())
        return false;
    if (!m_endRequestSeen) {
        m_endRequestSeen = true;
        if (!m_abandonRequested)
            m_abandonLine = sessionEndLine();
        abandon();
    }
    return m_stepsUnderWay > 0;
}

void UpdateRun::endAtSessionEnd() {
    if (m_abandonLine.empty())
        m_abandonLine = sessionEndLine();
    endAbandoned();
}

void UpdateRun::endAbandoned() {
    model.log(m_abandonLine);
    m_outcome = {RunResult::Abandoned, {}};
    sendOutcome();
    runLog.append(outcomeLine(m_outcome));
    // The process ends here, as it always has on "Abandonner": what a step held was released as it
    // unwound, and the server rolls back whatever a connection left open.
    platform::endProcessNow(0);
}

void UpdateRun::create() {
    const std::string iniFile = klisoIniPath(context.programFolder);
    if (platform::fileExists(iniFile)) {
        const KlisoIniSettings settings = settingsFromKlisoIni(readKlisoIni(iniFile));
        model.IB.setConnectionName(settings.clinicConnection);
        if (settings.ticksDirectConnection)
            context.view.setChecked(CheckBoxId::DirectConnection, true);
        model.ibfax.setConnectionName(settings.faxConnection);
    }
    const std::string proxy = proxyText();
    // The server is set before the port is read: a port that is no number leaves it set, port 0.
    HTTP.setProxy(platform::proxyServerFromText(proxy), 0);
    try {
        HTTP.setProxy(HTTP.proxyHost(), platform::proxyPortFromText(proxy));
    } catch (const platform::ProxyPortError& error) {
        // A setting typed by hand: the run goes on (the exchange drops a proxy that lets nothing
        // through), and whoever reads the log learns which setting to mend.
        model.log(fr("Port du proxy incorrect : ") + error.what() +
                  fr(". Vérifier le réglage du proxy de ce poste."));
    }
}

std::string UpdateRun::proxyText() {
    return platform::proxyTextFromSetting(platform::queryProxySetting());
}

void UpdateRun::connect() {
    asStep([this] {
        switch (connectAtStart(context)) {
        case ConnectionOutcome::Refused:
            m_outcome = {RunResult::Failed, fr("Echec lors de la connection à votre serveur")};
            break;
        case ConnectionOutcome::HandedOver:
            m_outcome = {RunResult::Completed, {}};
            break;
        case ConnectionOutcome::Connected:
            break;
        }
    });
}

void UpdateRun::start() {
    asStep([this] {
        switch (runExchange(context)) {
        case ExchangeOutcome::Unreachable:
            m_outcome = {RunResult::Failed, unreachableServiceText()};
            return;
        case ExchangeOutcome::Refused:
            m_outcome = {RunResult::Failed, fr("la réponse du serveur de mise à jour a été refusée.")};
            sendOutcome();
            return;
        case ExchangeOutcome::UpToDate:
            m_outcome = {RunResult::Completed, {}};
            sendOutcome();
            return;
        case ExchangeOutcome::PackagesPending:
            break;
        }
        transferPackages();
        sendOutcome();
        endAfterTransfer(context);
    });
}

void UpdateRun::transfer() {
    asStep([this] { transferPackages(); });
}

void UpdateRun::transferPackages() {
    const TransferOutcome transfer = Button3Click(context);
    if (transfer.result == TransferOutcome::Result::Failed)
        m_outcome = {RunResult::Failed, transfer.cause};
    else
        m_outcome = {RunResult::Completed, {}};
}

void UpdateRun::sendOutcome() {
    if (m_outcomeSent || context.answeringHost.empty() || m_outcome.result == RunResult::NotRun)
        return;
    m_outcomeSent = true;
    // The way the report went: through the proxy, or without it once the run dropped it.
    m_outcomeClient.setProxy(HTTP.proxyHost(), HTTP.proxyPort());
    const OutcomeMessage message =
        outcomeMessage(context, m_outcome, kUpdaterVersion, keyFingerprints(vendorPublicKey()));
    runLog.append(postOutcome(context.answeringHost, context.reportedClient, m_outcomeClient, message));
}

void UpdateRun::countdownTick() {
    RunView& view = context.view;
    view.setStartCaption(fr("Démarrer (") + std::to_string(view.startTag()) + " sec.)");
    view.setStartTag(view.startTag() - 1);
    if (view.startTag() < 0)
        start();
}

void UpdateRun::endAfterError() {
    RunView& view = context.view;
    view.stopCountdown();
    view.setStartEnabled(false);
    model.log(fr("Mise à jour interrompue par une erreur inattendue. Fermeture dans ") + closeDelayText() +
              ".");
    sendOutcome();
    view.startCloseTimer();
}

} // namespace halvio
