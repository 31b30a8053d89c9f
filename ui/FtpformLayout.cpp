/*
 * Builds the main window's widgets at fixed pixel positions, each named by its object name, and
 * stacks four regions top to bottom: a white header, a work area with a text memo, buttons, two
 * gauges and check boxes, the package grid with an end panel over it, and a status bar. Only the
 * package area takes changes of height. The constructor runs the build steps in order, and each
 * nested step needs its parent made first. highlightCurrentRow keeps the grid's selection on the
 * model's current row whenever the model reports a change or a reset. Every text passes through
 * the CP-1252 conversion before a widget shows it.
 */
#include "FtpformLayout.h"

#include "Gauge.h"
#include "PackageGridModel.h"
#include "Pictures.h"
#include "SpeedButton.h"
#include "StatusPanels.h"
#include "UiText.h"
#include "WindowTexts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace halvio {

namespace {
// Window texts are held as CP-1252 bytes and converted here before any widget shows them.
QString shown(const std::string& cp1252) {
    return qtextFromCp1252(cp1252);
}

QFont arial(int pixelSize, bool bold = false) {
    return pixelFont(QStringLiteral("Arial"), pixelSize, bold);
}

// The label is sized once to its text and font and then placed; a text set later does not resize
// it, which is why textWidth exists.
QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint place,
              const QFont* font = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    if (font)
        l->setFont(*font);
    l->adjustSize();
    l->move(place);
    return l;
}

// setAutoFillBackground makes the frame paint its Window colour; without it the palette colour
// would not show.
QFrame* filled(QWidget* parent, const char* name, const QColor& colour) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, colour);
    frame->setPalette(palette);
    return frame;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, QPoint place) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->adjustSize();
    // Keeps the width the text needs but fixes the height at 17 pixels.
    box->setGeometry(place.x(), place.y(), box->width(), 17);
    return box;
}

// Room for a caption the label will be given later: QLabel does not grow outside a layout.
int textWidth(const QLabel& label, const QString& text) {
    // The text's width plus the margin on both sides plus 4 pixels more.
    return label.fontMetrics().horizontalAdvance(text) + 2 * label.margin() + 4;
}

Gauge* gauge(QWidget* parent, const char* name, QRect place) {
    auto* g = new Gauge(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(place);
    return g;
}

// A disabled widget paints with the Disabled colours; the grid only refuses input, it must not look
// greyed, and its highlighted row must look the same with or without the focus.
void paintLikeEnabled(QWidget& widget) {
    // The Active colours of the six roles are copied into the Disabled and Inactive groups. This
    // keeps a disabled grid from looking greyed and keeps its selection in the Highlight colour
    // without focus.
    QPalette palette = widget.palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                     QPalette::Base, QPalette::Highlight, QPalette::HighlightedText}) {
        const QColor colour = palette.color(QPalette::Active, role);
        palette.setColor(QPalette::Disabled, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    widget.setPalette(palette);
}
} // namespace

FtpformLayout::FtpformLayout(QWidget& window, PackageTable& tmem) {
    window.setObjectName(QStringLiteral("Ftpform"));
    window.setWindowTitle(shown(windowtext::title()));
    window.setFont(arial(11));
    QPalette palette = window.palette();
    // The window's background takes the palette's Button colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window.setPalette(palette);
    window.setAutoFillBackground(true);

    buildHeader(window);
    buildWorkArea(window);
    buildPackageArea(window, tmem);

    s1 = new StatusPanels(3, 200, &window);
    s1->setObjectName(QStringLiteral("s1"));
    s1->setFixedHeight(kStatusBarHeight);
    // The third panel, index 2, shows the year text from the start.
    s1->setPanelText(2, shown(windowtext::statusYear()));

    // The package area takes every change of height; the other regions keep theirs.
    auto* rows = new QVBoxLayout(&window);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(Panel3);
    rows->addWidget(Panel4);
    rows->addWidget(packageArea, 1);
    rows->addWidget(s1);

    // The position comes from centring a kOuterSize rectangle, not the client size, on the
    // screen's available area. With no primary screen, the window stays wherever Qt puts it.
    window.resize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect outer(QPoint(), kOuterSize);
        outer.moveCenter(screen->availableGeometry().center());
        window.move(outer.topLeft());
    }
}

void FtpformLayout::buildHeader(QWidget& window) {
    Panel3 = filled(&window, "Panel3", Qt::white);
    Panel3->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel3->setLineWidth(1);
    Panel3->setFixedHeight(kHeaderHeight);
    // The one-pixel margins keep the panel's one-pixel box line visible around Shape1, which fills
    // the rest.
    auto* fill = new QGridLayout(Panel3);
    fill->setContentsMargins(1, 1, 1, 1);
    Shape1 = filled(Panel3, "Shape1", Qt::white);
    fill->addWidget(Shape1);

    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(pictures::programIcon(32));
    // Image1 is outside the layout and placed by geometry over Shape1.
    Image1->setGeometry(5, 3, 32, 32);

    const QFont title = pixelFont(QStringLiteral("Tahoma"), 16, true);
    Label7 = label(Panel3, "Label7", shown(windowtext::vendor()), {41, 16}, &title);
    const QFont subtitle = arial(16);
    Label10 = label(Panel3, "Label10", shown(windowtext::subtitle()), {0, 15}, &subtitle);
    Label10->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Right-aligned by putting the label's right edge at x = 595: a label 200 pixels wide goes to
    // x = 395.
    Label10->move(595 - Label10->width(), 15);
    // Both titles are painted black whatever the palette gives, and they are raised, like Image1
    // after them, above Shape1.
    for (QLabel* l : {Label7, Label10}) {
        QPalette black = l->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(black);
        l->raise();
    }
    Image1->raise();
}

void FtpformLayout::buildWorkArea(QWidget& window) {
    Panel4 = new QFrame(&window);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(kWorkAreaHeight);

    Memo2 = new QPlainTextEdit(Panel4);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    // Memo2 fills the whole height of the work area at its left, 357 pixels wide.
    Memo2->setGeometry(0, 0, 357, kWorkAreaHeight);
    Memo2->setFont(arial(11));
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette moneyGreen = Memo2->palette();
    moneyGreen.setColor(QPalette::Base, QColor(192, 220, 192));
    Memo2->setPalette(moneyGreen);

    Button1 = new SpeedButton(shown(windowtext::start()), Panel4);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(369, 6, 139, 31);
    Button1->setEnabled(false);
    Button1->setTag(kStartCountdown);
    SpeedButton1 = new SpeedButton(shown(windowtext::abandon()), Panel4);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(508, 6, 113, 31);

    Label1 = label(Panel4, "Label1", shown(windowtext::currentFile()), {368, 41});
    p1 = gauge(Panel4, "p1", {368, 56, 176, 19});
    Label2 = label(Panel4, "Label2", shown(windowtext::allFiles()), {416, 78});
    p2 = gauge(Panel4, "p2", {369, 92, 176, 19});
    // Empty until the clinic database is open (the users must not read an internal name there).
    // Later captions are dates: room for one.
    clientmaj = label(Panel4, "clientmaj", QStringLiteral("0000.00.00"), {570, 70});
    // The width is measured on the placeholder date and then the text is cleared, so the label
    // stays empty but wide enough for a later caption such as 0000.00.00.
    clientmaj->resize(textWidth(*clientmaj, clientmaj->text()), clientmaj->height());
    clientmaj->clear();

    CheckBox3 = checkBox(Panel4, "CheckBox3", shown(windowtext::noProxy()), {370, 120});
    CheckBox1 = checkBox(Panel4, "CheckBox1", shown(windowtext::transferStructure()), {370, 138});
    CheckBox2 = checkBox(Panel4, "CheckBox2", shown(windowtext::directConnection()), {369, 154});
    CheckBox2->setChecked(true);
    CheckBox2->setToolTip(shown(windowtext::directConnectionHint()));

    // The notice is built inside Panel4, so it must come after Panel4 exists.
    buildNotice();
}

void FtpformLayout::buildNotice() {
    Panel5 = new QFrame(Panel4);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel5->setAutoFillBackground(true);
    // Placed over the memo's area, from x 24 to 307 of the 357 pixels, and created after Memo2 so
    // it paints above it; it starts hidden.
    Panel5->setGeometry(24, 16, 283, 133);

    Shape2 = filled(Panel5, "Shape2", QColor(255, 255, 0));
    Shape2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape2->setLineWidth(1);
    Shape2->setGeometry(4, 6, 275, 23);

    const QFont large = arial(16);
    Label8 = label(Panel5, "Label8", shown(windowtext::noticeTitle()), {27, 9}, &large);
    Label9 = label(Panel5, "Label9", shown(windowtext::noticeText()), {12, 36}, &large);
    Label11 = label(Panel5, "Label11", QStringLiteral("0%"), {228, 109}, &large);
    // Sized for "100%", so the percentage label has room as it counts up from "0%".
    Label11->resize(textWidth(*Label11, QStringLiteral("100%")), Label11->height());
    Panel5->hide();
}

void FtpformLayout::buildPackageArea(QWidget& window, PackageTable& tmem) {
    packageArea = new QWidget(&window);
    packageArea->setObjectName(QStringLiteral("packageArea"));
    auto* stack = new QGridLayout(packageArea);
    stack->setContentsMargins(0, 0, 0, 0);
    buildPackageGrid(tmem);
    buildEndPanel();

    // Both fill the same cell: the end panel, when shown, covers exactly the grid.
    stack->addWidget(DBGrid2, 0, 0);
    stack->addWidget(Panel1, 0, 0);
    // Raised so that it paints over the grid when shown; it starts hidden, leaving the grid
    // visible.
    Panel1->raise();
    Panel1->hide();
}

void FtpformLayout::buildPackageGrid(PackageTable& tmem) {
    // The model is parented to packageArea, which must exist already, so the model is deleted with
    // the area.
    gridModel = new PackageGridModel(tmem, packageArea);
    DBGrid2 = new QTableView(packageArea);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setFont(arial(11));
    DBGrid2->setModel(gridModel);
    // Disabled so the grid takes no input; paintLikeEnabled below keeps it from looking greyed.
    DBGrid2->setEnabled(false);
    DBGrid2->setFocusPolicy(Qt::NoFocus);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->setShowGrid(true);
    DBGrid2->setWordWrap(false);
    DBGrid2->setTextElideMode(Qt::ElideNone); // a long text is cut at the cell's edge
    DBGrid2->horizontalHeader()->setHighlightSections(false);
    DBGrid2->horizontalHeader()->setStretchLastSection(false);
    DBGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid2->verticalHeader()->setDefaultSectionSize(18);
    DBGrid2->verticalHeader()->setFixedWidth(18);
    DBGrid2->verticalHeader()->setHighlightSections(false);
    // Indexed by the model's column constants, so the designed widths follow the model's column
    // order.
    int widths[PackageGridModel::ColumnCount] = {258, 106, 64, 102, 44};
    // The designed widths leave no room for the cells' text margins around a whole date and time
    // (its seconds were cut) or the largest size: room for them, whatever the font.
    const int textMargin = DBGrid2->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, DBGrid2) + 1;
    const auto roomFor = [&](const QString& widest) {
        return DBGrid2->fontMetrics().horizontalAdvance(widest) + 2 * textMargin;
    };
    widths[PackageGridModel::Dates] =
        std::max(widths[PackageGridModel::Dates], roomFor("0000.00.00 00:00:00"));
    // 2147483647 is the largest 32-bit signed int, ten digits wide.
    widths[PackageGridModel::Taille] = std::max(widths[PackageGridModel::Taille], roomFor("2147483647"));
    for (int column = 0; column < PackageGridModel::ColumnCount; ++column)
        DBGrid2->setColumnWidth(column, widths[column]);
    paintLikeEnabled(*DBGrid2);
    // Both signals run highlightCurrentRow again; a model reset drops the view's selection, so the
    // current row is selected once more.
    QObject::connect(gridModel, &PackageGridModel::currentRowChanged, DBGrid2,
                     [this] { highlightCurrentRow(); });
    QObject::connect(gridModel, &QAbstractItemModel::modelReset, DBGrid2, [this] { highlightCurrentRow(); });
    // Run once now, so the grid starts on the model's current row, or with no row selected.
    highlightCurrentRow();
}

void FtpformLayout::buildEndPanel() {
    Panel1 = new QFrame(packageArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    auto* centre = new QGridLayout(Panel1);
    const QFont endFont = arial(16, true);
    Label3 = label(Panel1, "Label3", shown(windowtext::endText()), {0, 0}, &endFont);
    Label3->setAlignment(Qt::AlignCenter);
    // The panel covers the grid, whatever the text asks: a wider text must not grow the window.
    Label3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QPalette green = Label3->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    Label3->setPalette(green);
    centre->addWidget(Label3);
}

void FtpformLayout::highlightCurrentRow() {
    const int row = gridModel->currentRow();
    // A negative row means no row is current, so the selection is cleared.
    if (row < 0) {
        DBGrid2->clearSelection();
        return;
    }
    // The row is selected across every column with ClearAndSelect, so the previous row's selection
    // is dropped, and it is then scrolled into view.
    const QItemSelection whole(gridModel->index(row, 0),
                               gridModel->index(row, PackageGridModel::ColumnCount - 1));
    DBGrid2->selectionModel()->select(whole, QItemSelectionModel::ClearAndSelect);
    DBGrid2->scrollTo(gridModel->index(row, 0));
}

} // namespace halvio
