/*
 * Shows a crash report in a modal critical box, with its text and details passed through
 * qtextFromCp1252, and dismisses the box by itself after the report's dialogTimeout.
 */
#include "CrashReportDialog.h"

#include "CrashReport.h"
#include "UiText.h"

#include <QMessageBox>
#include <QTimer>

namespace halvio {

void showCrashReportDialog(const CrashReport& report, const std::string& details) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantorix - Erreur"),
                    qtextFromCp1252(report.dialogText()), QMessageBox::Ok);
    box.setObjectName("crashreport");
    box.setDetailedText(qtextFromCp1252(details));
    // The box is the shot's context, so a box closed by Ok first takes the pending shot with it.
    QTimer::singleShot(report.dialogTimeout, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

} // namespace halvio
