/*
 * Carries out the four prompt operations by filling a prompt request and handing it to the prompt
 * service, and supplies TFoEingabe as the dialog that answers such requests. ShowInputDialog
 * builds one dialog per request: it sets the caption, button texts, default button and the control
 * shown for the prompt kind, runs it modally, frees it and turns the modal result into an answer.
 * On its first show the dialog lays itself out around the prompt and places itself on the screen;
 * on each show it opens the on-screen keyboard and the barcode reader. Closing goes through done,
 * which hides the keyboard, closes the reader and clears ActiveInputDialog.
 */
#include "lib/VXLIB_Eingabe.h"

#include "lib/CPort.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_keyboard.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"
#include "ui_VXLIB_Eingabe.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <limits>

namespace vxlib {

using platform::ToQString;
using platform::ToStdString;

// Set by LayOut and cleared by done and the destructor; being a QPointer it also reads as null
// once the dialog is destroyed.
QPointer<TFoEingabe> ActiveInputDialog;

namespace {

// Sizes of the form as designed.
constexpr int DesignWidth = 472;
constexpr int DesignHeight = 154;
// The prompt's left edge as designed; a question leaves the same margin on its right.
constexpr int DesignLabelLeft = 11;

// The warning sign: a yellow triangle with an exclamation mark.
QPixmap WarningSign()
{
    // A 48 by 64 transparent picture; the triangle spans x 2 to 46 and y 8 to 50, and the mark is
    // centred within it.
    QPixmap picture(48, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF triangle({QPointF(24, 8), QPointF(46, 50), QPointF(2, 50)});
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(255, 210, 0));
    painter.drawPolygon(triangle);
    painter.setFont(QFont(QStringLiteral("Arial"), 20, QFont::Bold));
    painter.drawText(QRectF(2, 14, 44, 36), Qt::AlignCenter, QStringLiteral("!"));
    return picture;
}

// Turns the int that QDialog::exec returns into the service's modal result type.
platform::TPromptAnswer Answer(int modalResult, std::string value = {})
{
    return {static_cast<platform::TModalResult>(modalResult), std::move(value)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The four operations

bool Eingabe(std::string_view prompt, std::string& text, int left, int top, std::string_view barcodePort)
{
    // The current text goes along as the preset, so the dialog opens showing it.
    platform::TPromptRequest request;
    request.Kind = platform::TPromptKind::Input;
    request.Caption = "Eingabe";
    request.Text = prompt;
    request.Value = text;
    request.Left = left;
    request.Top = top;
    request.BarcodePort = barcodePort;
    platform::TPromptAnswer answer = platform::PromptService().Prompt(request);
    // Any answer but OK leaves the caller's text unchanged.
    if (answer.Result != platform::mrOk)
        return false;
    text = std::move(answer.Value);
    return true;
}

bool Frage(std::string_view text)
{
    return platform::AskQuestion(text);
}

bool Achtung(std::string_view text)
{
    return platform::AskWarning(text);
}

void Hinweis(std::string_view text)
{
    platform::ShowNote(text);
}

void EinstellungsdateiNichtGeschrieben(std::string_view bisProgrammende)
{
    // The caller's text follows on its own line after the fixed sentence.
    Hinweis("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>" + std::string(bisProgrammende));
}

// ---------------------------------------------------------------------------------------------
// TFoEingabe

TFoEingabe::TFoEingabe(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoEingabe>())
{
    FUi->setupUi(this);
    // A tool window with only a title and close box that stays above other windows.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // All three entry controls start hidden; whoever configures the dialog shows the one it needs,
    // and LayOut takes the first visible one as the entry.
    FUi->StrEdit->hide();
    // The text field takes a text of any length, as given, typed or scanned: a line edit's own
    // limit would cut a longer preset and hand it back cut.
    FUi->StrEdit->setMaxLength(std::numeric_limits<int>::max());
    FUi->Auswahlliste->hide();
    FUi->ValEdit->hide();
    FUi->Warnschild->setPixmap(WarningSign());
    // OK and ESC end the dialog with mrOk and mrCancel; a double click on a list entry confirms
    // like OK.
    connect(FUi->OKBtn, &QPushButton::clicked, this, [this] { done(platform::mrOk); });
    connect(FUi->ESCBtn, &QPushButton::clicked, this, [this] { done(platform::mrCancel); });
    connect(FUi->Auswahlliste, &QListWidget::itemDoubleClicked, this, [this] { done(platform::mrOk); });
    connect(FUi->ValEdit, &QDoubleSpinBox::valueChanged, this, [this] { ApplyNumericFormat(); });
}

TFoEingabe::~TFoEingabe()
{
    if (ActiveInputDialog == this)
        ActiveInputDialog = nullptr;
}

void TFoEingabe::ApplyNumericFormat()
{
    QDoubleSpinBox* field = FUi->ValEdit;
    // Blocks valueChanged while range and format change, since the connection made in the
    // constructor would otherwise call this method again from inside itself.
    const QSignalBlocker quiet(field);
    // Outside 0 to 6 the unit suffix is dropped and the field keeps its previous number of
    // decimals.
    if (Decimals >= 0 && Decimals <= 6) {
        field->setSuffix(QStringLiteral(" ") + ToQString(UnitText));
        field->setDecimals(Decimals);
    } else {
        field->setSuffix({});
    }
    field->setMaximum(MaxValue);
    field->setMinimum(MinValue);
}

void TFoEingabe::LayOut()
{
    // Cleared first so that showEvent lays the dialog out only once.
    FirstActivation = false;
    ActiveInputDialog = this;
    Ui::TFoEingabe& ui = *FUi;
    ui.Label1->adjustSize();
    QWidget* entry = nullptr;
    for (QWidget* control : {static_cast<QWidget*>(ui.StrEdit), static_cast<QWidget*>(ui.ValEdit),
             static_cast<QWidget*>(ui.Auswahlliste)})
        if (!control->isHidden()) {
            entry = control;
            break;
        }
    // Falls back to the primary screen, and to 1024 by 768 when no screen is known.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The frame's extra size around the client area, never negative.
    const int frameWidth = std::max(0, frameGeometry().width() - QDialog::width());
    const int frameHeight = std::max(0, frameGeometry().height() - QDialog::height());
    QLabel* label = ui.Label1;
    // A note and an entry carry what the operator must read: they widen to the prompt, up to the
    // screen. A question keeps the designed width. A prompt wider than the room breaks at its
    // blanks, a word wider than that (a long path) at the edge.
    const bool widens = entry != nullptr || ui.ESCBtn->isHidden();
    const QString prompt = label->text();
    const int naturalWidth = label->width();
    const auto wrapAt = [&](int width) {
        label->setText(platform::BreakLongWords(prompt, label->fontMetrics(), width, true));
        label->setWordWrap(true);
        label->resize(width, label->heightForWidth(width));
    };
    // Example: a widening dialog on a 1920 pixel wide area with a 16 pixel frame and the label at
    // x 11 gets max(472, 1904) − 22 = 1882; a question gets 472 − 11 − 11 = 450.
    const int room = widens ? std::max(DesignWidth, area.width() - frameWidth) - 2 * label->x()
                            : DesignWidth - label->x() - DesignLabelLeft;
    if (naturalWidth > room)
        wrapAt(room);
    // A prompt higher than the screen holds scrolls: the dialog stays on the screen with its
    // heading and its buttons.
    const int below = entry != nullptr ? 16 + entry->height() + 100 : 60;
    // At least 1, so the scroll area never gets a zero or negative height.
    const int highest = std::max(1, area.height() - frameHeight - label->y() - below);
    QRect shown = label->geometry();
    if (label->height() > highest) {
        // The scroll area becomes the label's parent; its vertical bar is always on, so the prompt
        // is wrapped once more to leave room for the bar.
        auto* box = new QScrollArea(this);
        box->setObjectName(QStringLiteral("LabelBox"));
        box->setFrameShape(QFrame::NoFrame);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->viewport()->setAutoFillBackground(false);
        const int bar = box->verticalScrollBar()->sizeHint().width();
        if (naturalWidth > room - bar)
            wrapAt(room - bar);
        box->setGeometry(label->x(), label->y(), label->width() + bar, highest);
        box->setWidget(label);
        // Inside the scroll area the label starts at its origin; the area takes the label's former
        // place.
        label->move(0, 0);
        box->show();
        shown = box->geometry();
    }
    int width;
    int height;
    if (entry != nullptr) {
        // With an entry the form is as wide as the wider of prompt and entry plus 22; the entry
        // sits 16 pixels below the prompt.
        width = std::max(shown.width(), entry->width()) + 22;
        entry->move(entry->x(), shown.bottom() + 1 + 16);
        height = entry->y() + entry->height() + 100;
    } else if (widens) {
        // A note gets the prompt's left margin again on its right.
        width = shown.right() + 1 + shown.x();
        height = shown.bottom() + 1 + 60;
    } else {
        // A question never grows past its designed width.
        width = std::min(shown.width() + 10, DesignWidth);
        height = shown.bottom() + 1 + 60;
    }
    // Ensures the form is wide enough for both buttons side by side.
    const int buttonsWidth = ui.ESCBtn->x() + ui.ESCBtn->width() + ui.OKBtn->width() + 30;
    width = std::max({width, buttonsWidth, minimumWidth()});
    height = std::max(height, minimumHeight());
    // The buttons are not anchored: they keep their place relative to the middle of the form,
    // but never stand over the prompt or the entry control. Below a long prompt they take the
    // place that the bottom margin leaves them (the same place a question gets from it).
    const QPoint shift((width - DesignWidth) / 2, (height - DesignHeight) / 2);
    const int contentBottom = (entry != nullptr ? entry->geometry() : shown).bottom() + 1;
    for (QPushButton* button : {ui.ESCBtn, ui.OKBtn}) {
        button->move(button->pos() + shift);
        // A button that would pass the bottom margin of 10 pixels or come within 15 pixels of the
        // prompt or entry goes 10 pixels above the bottom edge.
        if (height < button->y() + button->height() + 10 || button->y() < contentBottom + 15)
            button->move(button->x(), height - button->height() - 10);
    }
    if (entry != nullptr)
        entry->resize(width - 2 * entry->x(), entry->height());
    resize(width, height);

    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // A position is taken when either coordinate is positive; 0 and 0 leave the dialog centred.
    if (RequestedLeft > 0 || RequestedTop > 0)
        frame.moveTopLeft(QPoint(RequestedLeft, RequestedTop));
    // The right and bottom edges win over the left and top.
    frame.moveTop(std::max(frame.top(), area.top()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    // These clamps come after the left and top ones, so a frame larger than the area keeps its
    // right and bottom edges on screen.
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    move(frame.topLeft());
    raise();
}

void TFoEingabe::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FirstActivation)
        LayOut();
    Ui::TFoEingabe& ui = *FUi;
    for (QWidget* control : {static_cast<QWidget*>(ui.StrEdit), static_cast<QWidget*>(ui.ValEdit)}) {
        if (control->isHidden())
            continue;
        // The keyboard opens directly below the dialog's frame, at its left edge.
        const QPoint at(x(), y() + frameGeometry().height());
        if (UseAlternateKeyboard)
            ShowAlternateKeyboard(control, at.x(), at.y());
        else
            ShowKeyboard(control, at.x(), at.y());
    }
    // The preset is selected, so typing or a scan replaces it.
    if (!ui.StrEdit->isHidden())
        ui.StrEdit->selectAll();
    ConnectReader();
    // Characters left over from an earlier show are dropped.
    BarcodeBuffer.clear();
}

void TFoEingabe::ConnectReader()
{
    if (BarcodePort.empty()) {
        FReader.reset();
        return;
    }
    // A reader already open on the same port is kept rather than reopened.
    if (FReader != nullptr && FReader->Connected() && FReader->Port() == BarcodePort)
        return;
    // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS off, and only
    // the received-character event.
    try {
        FReader = std::make_unique<TComPort>("BCReader");
        FReader->SetBaudRate(br9600);
        FReader->SetDataBits(dbEight);
        FReader->SetStopBits(sbOneStopBit);
        FReader->Parity().SetBits(prNone);
        FReader->FlowControl().SetFlowControl(fcNone);
        FReader->FlowControl().SetControlDTR(dtrDisable);
        FReader->FlowControl().SetControlRTS(rtsDisable);
        FReader->SetEvents({evRxChar});
        FReader->SetPort(BarcodePort);
        // The handler uses this dialog; the reader is owned by the dialog and is released in done
        // and with it.
        FReader->OnRxChar = [this](TCustomComPort& port, int count) {
            std::string received;
            port.ReadStr(received, count);
            BarcodeReceived(received);
        };
        FReader->Open();
    } catch (const std::exception& e) {
        FReader.reset();
        platform::ReportException(e);
    }
}

void TFoEingabe::BarcodeReceived(const std::string& characters)
{
    BarcodeBuffer += characters;
    // While a scan waits for its confirmation, further characters only pile up in the buffer.
    if (FScanPending)
        return;
    // Example: "123\r\n45" puts "123" into the text field and leaves "45" for the next scan.
    const std::size_t end = BarcodeBuffer.find("\r\n");
    if (end == std::string::npos)
        return;
    // One scan up to its CR LF; what came after it waits for the next one.
    FUi->StrEdit->setText(ToQString(BarcodeBuffer.substr(0, end)));
    BarcodeBuffer.erase(0, end + 2);
    FScanPending = true;
    // The timer is tied to this dialog and does not fire once the dialog is destroyed; the click
    // ends the dialog through done with mrOk.
    QTimer::singleShot(500, this, [this] {
        FScanPending = false;
        FUi->OKBtn->click();
    });
}

void TFoEingabe::keyPressEvent(QKeyEvent* event)
{
    // Enter goes to the visible default button, Escape to the visible cancel button; a key that
    // no visible button takes is dropped.
    Ui::TFoEingabe& ui = *FUi;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The warning makes ESC the default, so Enter answers no there.
        for (QPushButton* button : {ui.OKBtn, ui.ESCBtn})
            if (button->isDefault() && !button->isHidden()) {
                button->click();
                break;
            }
        event->accept();
        return;
    case Qt::Key_Escape:
        // A note has no visible cancel button, so Escape is swallowed and does not close it.
        if (!ui.ESCBtn->isHidden())
            ui.ESCBtn->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFoEingabe::done(int result)
{
    // The reader is released before the dialog closes, so no scan reaches a dialog that has ended.
    HideKeyboard();
    FReader.reset();
    if (ActiveInputDialog == this)
        ActiveInputDialog = nullptr;
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// The dialog behind the prompts

platform::TPromptAnswer ShowInputDialog(const platform::TPromptRequest& request)
{
    using platform::TPromptKind;
    const TPromptKind kind = request.Kind;
    // Pending events are handled before an entry or a question opens; a note skips this.
    if (kind != TPromptKind::Note)
        QCoreApplication::processEvents();
    auto dialog = std::make_unique<TFoEingabe>();
    Ui::TFoEingabe& ui = dialog->Form();
    dialog->RequestedLeft = request.Left;
    dialog->RequestedTop = request.Top;
    dialog->BarcodePort = request.BarcodePort;

    std::string caption;
    QString prompt = platform::PromptTextToHtml(request.Text);
    QWidget* active = ui.OKBtn;
    // OK is the default for every kind but the warning, which swaps the two below.
    ui.OKBtn->setDefault(true);
    ui.ESCBtn->setDefault(false);
    switch (kind) {
    case TPromptKind::Input:
        caption = "Eingabe";
        ui.ESCBtn->setText(ToQString(TranslateText("ESC")));
        ui.OKBtn->setText(ToQString(TranslateText("OK")));
        ui.StrEdit->show();
        ui.StrEdit->setText(ToQString(request.Value));
        prompt = platform::PromptTextToHtml(request.Text, true);
        active = ui.StrEdit;
        break;
    case TPromptKind::Warning:
        caption = "Achtung";
        ui.OKBtn->setDefault(false);
        ui.ESCBtn->setDefault(true);
        // Moves the prompt right to x 80, clear of the warning sign.
        ui.Label1->move(80, ui.Label1->y());
        ui.Warnschild->show();
        active = ui.ESCBtn;
        // The warning goes on to take the question's yes and no texts; its caption, already set,
        // stays.
        [[fallthrough]];
    case TPromptKind::Question:
        if (caption.empty())
            caption = "Frage";
        ui.ESCBtn->setText(ToQString(TranslateText("&Nein")));
        ui.OKBtn->setText(ToQString(TranslateText("&Ja")));
        break;
    // A note has only the continue button.
    default: // the note
        caption = "Hinweis";
        ui.ESCBtn->hide();
        ui.OKBtn->setText(ToQString(TranslateText("&Weiter")));
        break;
    }
    // The caption is translated before the title is set, so the log line also shows the translated
    // caption.
    caption = TranslateText(caption);
    dialog->setWindowTitle(ToQString(caption));
    ui.Label1->setText(prompt);
    active->setFocus();
    Log("DLG", caption + " " + request.Text);

    int result = platform::mrNone;
    std::string entered;
    try {
        result = dialog->exec();
        // The text is read before the dialog is freed.
        entered = ToStdString(ui.StrEdit->text());
    } catch (...) {
        QCoreApplication::processEvents();
        dialog.reset();
        if (kind == TPromptKind::Input)
            HideKeyboard();
        throw;
    }
    QCoreApplication::processEvents();
    dialog.reset();
    if (kind == TPromptKind::Input)
        HideKeyboard();

    switch (kind) {
    case TPromptKind::Input:
        // A cancelled entry returns an empty value.
        return result == platform::mrOk ? Answer(platform::mrOk, entered) : Answer(platform::mrCancel);
    case TPromptKind::Question:
    case TPromptKind::Warning:
        // Any result other than OK, such as the close box, answers no.
        return Answer(result == platform::mrOk ? platform::mrYes : platform::mrNo);
    default:
        return Answer(platform::mrOk);
    }
}

} // namespace vxlib
