#include "EndNotice.h"

#include "RunContext.h"
#include "RunView.h"

namespace halvio {

void showEndNotice(RunContext& run, const EndNotice& notice) {
    for (const EndNotice::Box& box : notice.boxes)
        run.view.showPlainMessage(box.text, box.details);
    if (!notice.form.empty())
        run.view.showMessageForm(notice.form, messagemode::kAttentionClosingByItself);
    run.view.closeWindow();
}

} // namespace halvio
