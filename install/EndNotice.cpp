/*
 * Records why a transfer installs nothing more, and later shows the notice: the boxes first, then
 * the self-closing message dialog only when a form text was set, then the window closes.
 */
#include "EndNotice.h"

#include "Model.h"
#include "RunContext.h"
#include "RunView.h"

namespace halvio {

void endTransferUninstalled(RunContext& run, const std::string& logLine, const std::string& form,
                            EndNotice& notice) {
    if (run.model.tmem.isEditing())
        run.model.tmem.post();
    run.model.log(logLine);
    notice.form = form;
}

void showEndNotice(RunContext& run, const EndNotice& notice) {
    for (const EndNotice::Box& box : notice.boxes)
        run.view.showPlainMessage(box.text, box.details);
    if (!notice.form.empty())
        run.view.showMessageForm(notice.form, messagemode::kAttentionClosingByItself);
    run.view.closeWindow();
}

} // namespace halvio
