/*
 * Builds and runs the modal message dialog. The constructor lays out two panels, a read-only
 * centred memo and four buttons, all hidden except abandon. ShowMessageForm finds or creates the
 * one dialog, stores the mode number in the mode/result field, sets the text and calls exec.
 * showEvent centres the window and runs FormShow, which reads the mode, applies its look and
 * clears the field. Buttons, keys and the time-out all go through end, which writes the result
 * code before closing, so ShowMessageForm reads that code after exec returns.
 */
#include "MessageForm.h"

#include "Pictures.h"
#include "UiText.h"
#include "WindowTexts.h"

#include "Fonction.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <string>

namespace halvio {

namespace {
constexpr int kClientWidth = 518;
constexpr int kClientHeight = 148;
constexpr int kButtonTop = 102;
constexpr int kButtonHeight = 40;

QFrame* raisedPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// Every button starts hidden; FormShow shows the ones the mode asks for.
QPushButton* makeButton(QWidget* parent, const char* name, const std::string& caption, const QIcon& icon,
                        int left, int width) {
    auto* b = new QPushButton(icon, qtextFromCp1252(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, kButtonTop, width, kButtonHeight);
    b->setFont(pixelFont(QStringLiteral("Arial"), 11, true));
    b->setIconSize(QSize(16, 16));
    // Enter is handled by the dialog itself: it presses whichever button has the focus, never a
    // remembered default one.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->hide();
    return b;
}
} // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar with no system buttons. Closing
// therefore goes through the buttons, the keys or the time-out.
Tmessageform::Tmessageform(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      beep([] { QApplication::beep(); }) {
    setObjectName(QStringLiteral("messageform"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    setWindowTitle(QString());

    Panel2 = raisedPanel(this, "Panel2");
    Panel2->setGeometry(0, 0, kClientWidth, kClientHeight);

    Panel3 = raisedPanel(Panel2, "Panel3");
    Panel3->setGeometry(1, 1, 516, 96);
    // Disabling the panel also keeps the memo out of reach of the mouse.
    Panel3->setEnabled(false);

    Memo1 = new QTextEdit(Panel3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(1, 1, 514, 94);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFont(pixelFont(QStringLiteral("Arial"), 16, true));
    Memo1->setFocusPolicy(Qt::NoFocus);
    // Panel3 is disabled only to keep the text out of reach; the text must not look greyed.
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(memoPalette);
    // Writes the memo's active Base colour into every colour group, so the disabled panel shows
    // the same background.
    setMemoColour(memoPalette.color(QPalette::Active, QPalette::Base));

    oui = makeButton(Panel2, "oui", windowtext::yes(), pictures::greenTick(), 6, 95);
    non = makeButton(Panel2, "non", windowtext::no(), pictures::redNoEntry(), 109, 95);
    ok = makeButton(Panel2, "ok", windowtext::ok(), pictures::greenTick(), 291, 97);
    abandon = makeButton(Panel2, "abandon", windowtext::cancel(), pictures::redCross(), 398, 110);
    abandon->show();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer is only started by FormShow, and only for modes that close by themselves.
    Timer1->setInterval(kTimeoutMs);

    connect(oui, &QPushButton::clicked, this, &Tmessageform::ouiClick);
    connect(non, &QPushButton::clicked, this, &Tmessageform::nonClick);
    connect(ok, &QPushButton::clicked, this, &Tmessageform::okClick);
    connect(abandon, &QPushButton::clicked, this, &Tmessageform::abandonClick);
    connect(Timer1, &QTimer::timeout, this, &Tmessageform::Timer1Timer);
    // finished is emitted however the dialog ends, so the time-out never runs on into the next
    // showing.
    connect(this, &QDialog::finished, this, &Tmessageform::FormClose);
}

void Tmessageform::setMemoText(std::string_view cp1252) {
    QString text = qtextFromCp1252(cp1252);
    // Pairs are replaced before lone CRs. Otherwise "a\r\nb" would become "a\n\nb", with an extra
    // blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo1->setPlainText(text);
    // Selects the whole document and centres every paragraph, not only the first.
    QTextCursor all(Memo1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
}

QColor Tmessageform::memoColour() const {
    return Memo1->palette().color(QPalette::Active, QPalette::Base);
}

void Tmessageform::setMemoColour(const QColor& colour) {
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, colour); // every colour group: the memo sits in a disabled panel
    Memo1->setPalette(palette);
}

void Tmessageform::FormShow() {
    // Reads the mode number before the field is cleared at the end of this method.
    const MessageFormLook look = messageFormLook(m_modeResult);

    oui->setText(qtextFromCp1252(windowtext::yes()));
    non->setText(qtextFromCp1252(windowtext::no()));
    // Hides and disables ok, oui and non, so that afterwards only the buttons this mode asks for
    // appear.
    for (QPushButton* b : {ok, oui, non})
        b->hide();
    for (QPushButton* b : {ok, oui, non})
        b->setEnabled(false);

    for (int i = 0; i < look.beeps; ++i)
        beep();
    // When the mode gives no colour or title, whatever an earlier showing set stays, because the
    // dialog is reused.
    if (look.colour) {
        const Rgb rgb = rgbOf(*look.colour);
        setMemoColour(QColor(rgb.red, rgb.green, rgb.blue));
    }
    if (look.title)
        setWindowTitle(qtextFromCp1252(*look.title));

    const std::pair<bool, QPushButton*> shown[] = {
        {look.showOk, ok}, {look.showOui, oui}, {look.showNon, non}, {look.showAbandon, abandon}};
    for (const auto& [show, b] : shown)
        if (show)
            b->show();
    for (const auto& [show, b] : shown)
        if (show)
            b->setEnabled(true);

    if (look.closesByItself)
        Timer1->start();

    if (look.focus)
        button(*look.focus)->setFocus(Qt::OtherFocusReason);

    // Clears the field, so the result stays 0 unless a button or the time-out writes a code.
    m_modeResult = 0;
}

// Ok, and any value outside the four cases, maps to the ok button.
QPushButton* Tmessageform::button(MessageButton which) const {
    switch (which) {
    case MessageButton::Oui:
        return oui;
    case MessageButton::Non:
        return non;
    case MessageButton::Abandon:
        return abandon;
    case MessageButton::Ok:
        break;
    }
    return ok;
}

void Tmessageform::ouiClick() {
    end(messageResultOf(MessageButton::Oui));
}

void Tmessageform::nonClick() {
    end(messageResultOf(MessageButton::Non));
}

void Tmessageform::okClick() {
    end(messageResultOf(MessageButton::Ok));
}

void Tmessageform::abandonClick() {
    end(messageResultOf(MessageButton::Abandon));
}

// Running out of time counts as pressing OK.
void Tmessageform::Timer1Timer() {
    end(messageResultOf(MessageButton::Ok));
}

void Tmessageform::FormClose() {
    Timer1->stop();
}

// The code is stored before done(), because ShowMessageForm reads modeResult once exec returns.
void Tmessageform::end(std::int32_t resultCode) {
    m_modeResult = resultCode;
    done(resultCode);
}

void Tmessageform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events, such as a restore by the window system, do not re-centre the window
    // or re-run FormShow.
    if (event->spontaneous())
        return;
    if (const QScreen* shown = screen()) {
        QRect frame = frameGeometry();
        // Centres the whole frame, title bar included, on the available area of the dialog's
        // screen.
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void Tmessageform::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is ignored. O and N count only alone or with Alt; for example, Ctrl+O is
    // passed on to QDialog.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plainOrAlt = mods == Qt::NoModifier || mods == Qt::AltModifier;
    QPushButton* pressed = nullptr;
    switch (event->key()) {
    case Qt::Key_Escape:
        pressed = abandon;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Gives null when the focus is not on a push button.
        pressed = qobject_cast<QPushButton*>(focusWidget());
        break;
    case Qt::Key_O:
        pressed = plainOrAlt ? oui : nullptr;
        break;
    case Qt::Key_N:
        pressed = plainOrAlt ? non : nullptr;
        break;
    default:
        break;
    }
    // Hidden or disabled buttons ignore their keys, as they ignore the mouse.
    if (pressed && pressed->isVisible() && pressed->isEnabled()) {
        pressed->click();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return; // never the plain reject of QDialog: Escape always means "abandon"
    QDialog::keyPressEvent(event);
}

Tmessageform* findMessageForm() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Walks the list from its end. A match needs both the Tmessageform type and the object name.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (auto* form = qobject_cast<Tmessageform*>(*it); form && form->objectName() == u"messageform")
            return form;
    return nullptr;
}

int ShowMessageForm(std::string_view textCp1252, int mode) {
    // FormExists matches any top-level widget by name, so findMessageForm still checks the type
    // before the form is used.
    Tmessageform* form = FormExists("messageform") ? findMessageForm() : nullptr;
    if (!form)
        form = new Tmessageform(); // lives for the rest of the run
    // A second caller while the dialog is up gets 0, and the first showing is left untouched.
    if (form->isVisible())
        return 0;
    form->setModeResult(mode);
    // The leading CR LF leaves an empty first line in the memo.
    std::string content = "\r\n";
    content += textCp1252;
    form->setMemoText(content);
    // exec blocks until end() runs. FormShow runs from showEvent when exec shows the dialog.
    form->exec();
    return form->modeResult();
}

bool FormExists(std::string_view name) {
    // Both sides are upper-cased in ASCII; for example, "MessageForm" matches "messageform".
    const std::string wanted = upperAscii(name);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (upperAscii(cp1252FromQtext((*it)->objectName())) == wanted)
            return true;
    return false;
}

} // namespace halvio
