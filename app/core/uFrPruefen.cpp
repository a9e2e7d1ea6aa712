#include "app/core/uFrPruefen.h"

#include "ui_uFrPruefen.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScopedValueRollback>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "app/core/uChartAchsen.h"
#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/core/uHardwareUhr.h"
#include "app/core/uREKurven.h"
#include "app/core/uSampleInterval.h"
#include "app/core/uSchussZeile.h"
#include "app/core/uTabellenregeln.h"
#include "app/core/uUSCARKurve.h"
#include "app/core/uZahlEdit.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/ui/Chart.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SplitterLayout.h"

namespace prv {

QPointer<TFRPruefen> FRPruefen;

namespace {

const QColor Aqua(0, 255, 255);
const QColor Teal(0, 128, 128);
const QColor Gelb(255, 255, 0);
const QColor Rot(255, 0, 0);

// The external input ranges, in volts, of each external channel's range pick.
constexpr std::array<double, 4> ExterneBereiche {8.0, 4.0, 2.0, 0.8};

// Columns of the characteristic grid.
constexpr int SpalteMessgroesse = 2;
constexpr int SpalteMWTemp = 3;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

void SetzeFarbe(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(color.isValid());
}

void SetzeTextFarbe(QLineEdit* edit, bool schwarz)
{
    // The resistance field in use is lime on black, the other one grey.
    edit->setStyleSheet(schwarz ? QStringLiteral("color: lime; background-color: black;")
                                : QStringLiteral("color: lime; background-color: grey;"));
}

// The groups of the operating panel side by side, as many in a row as its width holds; the
// rest wrap to the next row, so that no group lies outside the screen at any width.
class TFlussLayout : public QLayout {
public:
    explicit TFlussLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(2, 2, 2, 2);
        setSpacing(3);
    }
    ~TFlussLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return static_cast<int>(FItems.size()); }
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Anordnen(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        Anordnen(rect, true);
    }
    QSize sizeHint() const override
    {
        // One row of everything.
        QSize size;
        for (const QLayoutItem* item : FItems) {
            const QSize hint = item->sizeHint();
            size.rwidth() += hint.width() + spacing();
            size.setHeight(std::max(size.height(), hint.height()));
        }
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem* item : FItems)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    int Anordnen(const QRect& rect, bool setzen) const
    {
        const QMargins m = contentsMargins();
        const QRect bereich = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = bereich.x();
        int y = bereich.y();
        int zeilenHoehe = 0;
        // Rows are filled first, then each item of a row gets the row's height.
        QList<QLayoutItem*> zeile;
        const auto zeileSetzen = [&] {
            if (setzen)
                for (QLayoutItem* item : zeile)
                    item->setGeometry(QRect(item->geometry().topLeft(), QSize(item->geometry().width(), zeilenHoehe)));
            zeile.clear();
        };
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (x > bereich.x() && x + hint.width() > bereich.right() + 1) {
                zeileSetzen();
                x = bereich.x();
                y += zeilenHoehe + spacing();
                zeilenHoehe = 0;
            }
            if (setzen)
                item->setGeometry(QRect(QPoint(x, y), hint));
            zeile.append(item);
            x += hint.width() + spacing();
            zeilenHoehe = std::max(zeilenHoehe, hint.height());
        }
        zeileSetzen();
        return y + zeilenHoehe - rect.y() + m.bottom();
    }

    QList<QLayoutItem*> FItems;
};

// The picture of a trigger source: the device's own pulse for "Intern", else an edge rising or
// falling, drawn in the colour of its source (black external input, red amplifier 1, blue
// amplifier 2).
QIcon TriggerBild(int quelle)
{
    QPixmap bild(20, 16);
    bild.fill(Qt::transparent);
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    const QColor farbe = quelle >= 5 ? QColor(Qt::blue) : quelle >= 3 ? QColor(Qt::red) : QColor(Qt::black);
    maler.setPen(QPen(farbe, 2));
    if (quelle == 0) {
        const QPointF puls[] = {{1, 13}, {6, 13}, {6, 3}, {14, 3}, {14, 13}, {19, 13}};
        maler.drawPolyline(puls, 6);
    } else {
        const bool steigend = quelle % 2 == 1;
        const QPointF kante[] = {{1, steigend ? 13.0 : 3.0}, {8, steigend ? 13.0 : 3.0}, {12, steigend ? 3.0 : 13.0},
            {19, steigend ? 3.0 : 13.0}};
        maler.drawPolyline(kante, 4);
        // The arrow on the edge.
        const double y = 8;
        const double d = steigend ? 3 : -3;
        maler.drawLine(QPointF(10, y - d), QPointF(8, y + d * 0.2));
        maler.drawLine(QPointF(10, y - d), QPointF(12, y + d * 0.2));
    }
    return QIcon(bild);
}

} // namespace

const QString SplitterStil = QStringLiteral("QSplitter::handle { background-color: palette(mid); }");

bool LadeSplitter(QSplitter& splitter, const std::string& fileName, const std::string& section)
{
    // Without a stored layout the splitter keeps its own.
    return platform::LoadSplitterSizes(splitter, fileName, section, splitter.objectName().toStdString());
}

void SpeichereSplitter(const QSplitter& splitter, const std::string& fileName, const std::string& section)
{
    platform::StoreSplitterSizes(splitter, fileName, section, splitter.objectName().toStdString());
}

std::string RText(double ohm)
{
    return vxlib::FloatToStrDecimals(3, ohm) + " Ω";
}

std::string BereichsFehler(const std::string& name, double wert, const TZuendParameter::TBereich& b)
{
    if (wert >= b.Minimum && wert <= b.Maximum)
        return {};
    const auto zahl = [&b](double v) { return vxlib::FloatToStrDecimals(b.Nachkommastellen, v); };
    const std::string einheit = b.Einheit.empty() ? "" : " " + b.Einheit;
    const std::string erlaubt = b.Maximum >= TZahlEdit::OhneGrenze
        ? "ab " + zahl(b.Minimum)
        : zahl(b.Minimum) + " bis " + zahl(b.Maximum);
    return name + (std::isnan(wert) ? " fehlt" : " nicht erlaubt: " + zahl(wert) + einheit) + ", erlaubt " + erlaubt
        + einheit;
}

std::string PruefeZuendParameter(const TZuendParameter& p)
{
    // Fewer than 100 samples in a record cannot be evaluated.
    if (p.TB12_ms > 0 && p.TB12_ms * 1000 < p.Sr12 * 100)
        return "Sampletime/Rate 12 passen nicht zusammen";
    if (p.Triggerquelle < 4 && p.TB34_ms > 0 && p.TB34_ms * 1000 < p.Sr34 * 100)
        return "Sampletime/Rate 34 passen nicht zusammen";
    // The ignition device takes no negative pulse, and nothing the screen's field would not
    // take: the value shown is the one fired.
    const std::array<std::pair<double, const char*>, 4> geraetewerte {{{p.ZStrom_mA, "Zündstrom"},
        {p.ZDauer_ms, "Impulsdauer"}, {p.RampeFTest, "FuTest Steilheit"}, {p.RampeZuenden, "Zünden Steilheit"}}};
    for (std::size_t i = 0; i < geraetewerte.size(); ++i) {
        const auto& [wert, name] = geraetewerte[i];
        const TZuendParameter::TBereich& b = p.Bereiche[i];
        if (wert < 0)
            return std::string(name) + " darf nicht negativ sein";
        if (std::string fehler = BereichsFehler(name, wert, b); !fehler.empty())
            return fehler;
    }
    if (p.ZDauer_ms > 10 && p.ZStrom_mA > 2000)
        return "Zündstrom zu groß bei dieser Impulsdauer";
    // The ignition device is told the longer duration in whole ms.
    if (!(std::nearbyint(std::max(p.TB12_ms, p.TB34_ms)) <= std::numeric_limits<std::int32_t>::max()))
        return "Aufzeichnungsdauer zu groß (höchstens " + std::to_string(std::numeric_limits<std::int32_t>::max()) + " ms)";
    return {};
}

int StromBereich(double zstrom_mA, const TKalibrierung& kalibrierung)
{
    int k = 3;
    for (int j = 3; j >= 1; --j)
        if (zstrom_mA <= kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Strom.MB", j)).SkalaMax)
            k = j;
    return k;
}

std::string KennungFehler(std::string_view kennung)
{
    if (const std::string ohne = ZeichenOhneAnsiForm(kennung); !ohne.empty())
        return "Die Schuss-ID enthält Zeichen, die nicht gespeichert werden können: " + ohne;
    if (platform::CharCount(kennung) > KennungLaenge)
        return "Die Schuss-ID ist zu lang (höchstens " + std::to_string(KennungLaenge) + " Zeichen)";
    return {};
}

std::optional<std::int32_t> LiesSchussNr(std::string_view text)
{
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    if (t.empty() || t.size() > 4)
        return std::nullopt;
    std::int32_t nr = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        nr = nr * 10 + (c - '0');
    }
    if (nr < 1 || nr > MaxSchussNr)
        return std::nullopt;
    return nr;
}

TFRPruefen::TFRPruefen(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFRPruefen>())
{
    FUi->setupUi(this);
    // The operating groups wrap to further rows where the screen is narrow; what still does
    // not fit scrolls.
    {
        QWidget* panel = FUi->BedienPanel;
        // The firing controls come first, so that they are in sight at any width.
        const QList<QWidget*> gruppen {FUi->groupBtn, FUi->Groupzg, FUi->Grouplv1, FUi->Grouplv2, FUi->Grouptr,
            FUi->ExtPanel};
        delete panel->layout();
        auto* fluss = new TFlussLayout(panel);
        for (QWidget* gruppe : gruppen)
            fluss->addWidget(gruppe);
        FUi->BedienScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    for (QSplitter* splitter : {FUi->SplitterLinks, FUi->SplitterRechts})
        splitter->setStyleSheet(SplitterStil);
    FUi->SplitterLinks->setStretchFactor(0, 0);
    FUi->SplitterLinks->setStretchFactor(1, 1);
    FUi->SplitterLinks->setSizes({330, 1000});
    FUi->SplitterRechts->setStretchFactor(0, 1);
    FUi->SplitterRechts->setStretchFactor(1, 0);
    // Until the operator moves the divide, the operating groups get the height they need.
    connect(FUi->SplitterRechts, &QSplitter::splitterMoved, this, [this] { FBedienHoeheFest = true; });
    for (platform::TCurveChart* chart : {FUi->ChDruck1_Messen, FUi->ChDruck2_Messen, FUi->ChSPannung_Messen,
             FUi->ChStrom_Messen, FUi->ChWiderstand_Messen, FUi->ChEnergie_Messen})
        chart->setMinimumSize(160, 110);
    FUi->LblMeldung->hide();
    for (int i = 0; i < FUi->Triggerquelle->count(); ++i)
        FUi->Triggerquelle->setItemIcon(i, TriggerBild(i));
    if (!FRPruefen)
        FRPruefen = this;

    FCharts = {FUi->ChDruck1_Messen, FUi->ChDruck2_Messen, FUi->ChSPannung_Messen, FUi->ChStrom_Messen,
        FUi->ChWiderstand_Messen, FUi->ChEnergie_Messen};
    const std::array<const char*, ChartAnzahl> titel {
        "Druckkurve", "Druckkurve", "Spannungskurve", "Stromkurve", "Widerstandskurve", "Energiekurve"};
    const std::array<const char*, ChartAnzahl> einheit {"[bar]", "[bar]", "[V]", "[A]", "[Ohm]", "[mJ]"};
    for (int i = 0; i < ChartAnzahl; ++i) {
        platform::TCurveChart& chart = *FCharts[static_cast<std::size_t>(i)];
        chart.SetTitle(titel[static_cast<std::size_t>(i)]);
        chart.SetLegendVisible(false);
        chart.BottomAxis().SetTitle("[ms]");
        chart.LeftAxis().SetTitle(einheit[static_cast<std::size_t>(i)]);
        // Empty charts keep their ranges; a drawn shot is scaled to be seen whole unless the
        // axis setup in use fixes the ranges.
        chart.BottomAxis().SetAutomatic(true);
        chart.LeftAxis().SetAutomatic(true);
    }
    // The limit lines of the characteristic map are the first two series of each pressure chart.
    for (int i = 0; i < 2; ++i) {
        platform::TCurveChart& chart = *FCharts[static_cast<std::size_t>(i)];
        platform::TCurveSeries& ot = chart.AddSeries("OT", QColor::fromRgb(KennfeldFarbe));
        platform::TCurveSeries& ut = chart.AddSeries("UT", QColor::fromRgb(KennfeldFarbe));
        ot.SetStyle(Qt::DotLine);
        ut.SetStyle(Qt::DotLine);
        FGrenzen[static_cast<std::size_t>(2 * i)] = &ot;
        FGrenzen[static_cast<std::size_t>(2 * i + 1)] = &ut;
    }

    FUi->MMGrid->SetSectionName("Pruefen_mmgrid");
    // The values of a shot stand beside the characteristic's name, before the (long) formula, so
    // that they are in sight also where the panel is narrow.
    FUi->MMGrid->SetColumns(
        {{"Merkmalnr", "Nr"}, {"Merkmalbez"}, {"Messgroesse", "Einheit"}, {"MWTemp", "Messwert"}, {"Formel"}});
    FUi->MMGrid->DataModel().SetReadOnly(true);
    FUi->ch_use_Kennung->SetDataField("use_Kennung");
    FUi->ch_use_Kennung->SetValueChecked("1");
    FUi->ch_use_Kennung->SetValueUnchecked("0");
    for (QObject* child : FUi->Controlpanel->children()) {
        if (auto* edit = qobject_cast<platform::TDBEdit*>(child))
            edit->SetDataField(edit->objectName().mid(2).toStdString());
    }
    FUi->DBMemo->SetDataField("Memo");

    Timer.setInterval(500);
    connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    connect(FUi->zuendenBtn, &QPushButton::clicked, this, [this] { zuendenBtnClick(); });
    connect(FUi->AufzeichnenBtn, &QPushButton::clicked, this, [this] { zuendenBtnClick(); });
    connect(FUi->RMessenBtn, &QPushButton::clicked, this, [this] { RMessenBtnClick(); });
    connect(FUi->uebernehmenBtn, &QPushButton::clicked, this, [this] { AcceptSchuss(); });
    connect(FUi->auswertenBtn, &QPushButton::clicked, this, [this] { auswertenBtnClick(); });
    connect(FUi->NeuerAuftragBtn, &QPushButton::clicked, this, [this] { NeuerAuftragBtnClick(); });
    // A new number means a new igniter, measured before firing; a shot that waits to be stored
    // (under another number) keeps the resistance it was fired with.
    connect(FUi->EdSchussnr, &QLineEdit::textEdited, this, [this] {
        if (ZGAktiv && !SchussWartet())
            SetRvorModus(true);
    });
    connect(FUi->EditKennfeld, &QComboBox::currentTextChanged, this, [this] { editKennfeldChange(); });
    connect(FUi->PickSetup, &QComboBox::activated, this, [this] { PickSetupSelectionChange(); });
    // Order choice: closing the list, Enter, or leaving the field with another ID.
    connect(FUi->SelectAuftrag, &QComboBox::activated, this, [this] {
        AuswahlOffen = false;
        AuftragWaehlen(FUi->SelectAuftrag->currentText().toStdString());
    });
    FUi->SelectAuftrag->installEventFilter(this);
    FUi->SelectAuftrag->lineEdit()->installEventFilter(this);
    // The list's drop-down window: open while it is shown.
    FAuswahlListe = FUi->SelectAuftrag->view()->window();
    FAuswahlListe->installEventFilter(this);
    FUi->Rvor->installEventFilter(this);
    FUi->Rnach->installEventFilter(this);
    FUi->DBMemo->installEventFilter(this);
    // Groups shown or hidden by the order change the height the operating panel needs.
    FUi->BedienPanel->installEventFilter(this);
    connect(FUi->DBMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (FUi->DBMemo->hasFocus())
            MemoGeaendert = true;
    });
    for (auto* chart : FCharts)
        chart->setContextMenuPolicy(Qt::NoContextMenu);

    ResetState();
    hide();
}

TFRPruefen::~TFRPruefen()
{
    Timer.stop();
    if (FRPruefen == this)
        FRPruefen = nullptr;
}

platform::TCurveChart& TFRPruefen::Chart(TChartNr nr) const { return *FCharts[static_cast<std::size_t>(nr)]; }

void TFRPruefen::SetDaten(const TPruefenDaten& daten)
{
    FDaten = daten;
    for (QObject* child : FUi->Controlpanel->children()) {
        if (auto* edit = qobject_cast<platform::TDBEdit*>(child))
            edit->SetDataSource(FDaten.DSPA);
    }
    FUi->DBMemo->SetDataSource(FDaten.DSPA);
    FUi->ch_use_Kennung->SetDataSource(FDaten.DSPA);
    FUi->MMGrid->SetDataSource(FDaten.DSPa_Merk);
}

// --- Entering and leaving

void TFRPruefen::Anzeigen()
{
    const std::string forms = vxlib::ConfigPath + "/forms.ini";
    FUi->MMGrid->LoadLayout(forms);
    LadeSplitter(*FUi->SplitterLinks, forms, "Pruefen_Splitter");
    FBedienHoeheFest = LadeSplitter(*FUi->SplitterRechts, forms, "Pruefen_Splitter");
    USCARkPa = false;
    AuswahlOffen = false;
    MemoGeaendert = false;
    SchussLaeuft = false;
    MainShowframe(this, "Messen Auftrag");

    FUi->PickSetup->clear();
    for (int i = 0; i < AxisSetupListe.Count(); ++i)
        FUi->PickSetup->addItem(Q(AxisSetupListe[i]));
    AchsenSetup = vxlib::IniReadString("Programm", "PruefenAxissetup", "Standard");
    for (int i = 0; i < FUi->PickSetup->count(); ++i) {
        if (platform::AnsiSameText(FUi->PickSetup->itemText(i).toStdString(), AchsenSetup)) {
            FUi->PickSetup->setCurrentIndex(i);
            PickSetupSelectionChange();
            break;
        }
    }

    SetMemo({});
    HardwareDelayMs(500);
    FillAuftragsliste();
    try {
        if (FDaten.Merkmale != nullptr)
            FDaten.Merkmale->Open();
        FUi->EditKennfeld->blockSignals(true);
        FUi->EditKennfeld->clear();
        FUi->EditKennfeld->addItem(QString());
        if (FDaten.Kennfelder != nullptr) {
            FDaten.Kennfelder->Open();
            for (FDaten.Kennfelder->First(); !FDaten.Kennfelder->Eof(); FDaten.Kennfelder->Next())
                FUi->EditKennfeld->addItem(Q(FDaten.Kennfelder->FieldByName("Title").AsString()));
        }
        FUi->EditKennfeld->blockSignals(false);
    } catch (const std::exception& e) {
        FUi->EditKennfeld->blockSignals(false);
        vxlib::MsgError(e.what());
    }
    if (FoHardware != nullptr)
        FUi->ZDauer_ms->SetMaximum(FoHardware->MaxImpulsdauer);
    if (FDaten.DSPA != nullptr)
        FDaten.DSPA->SetEnabled(false);
    if (FDaten.DSPa_Merk != nullptr)
        FDaten.DSPa_Merk->SetEnabled(false);

    Gezuendet = false;
    RvorModus = true;
    SetzeTextFarbe(FUi->Rvor, false);
    SetzeTextFarbe(FUi->Rnach, false);
    ResetState();
    FUi->SelectAuftrag->setCurrentIndex(-1);
    FUi->SelectAuftrag->setEditText(QString());
    RemoveCurves();
    ClearLimitLines();
    Chart(ChDruck1).setVisible(true);
    Chart(ChDruck2).setVisible(true);

    for (QComboBox* pick : {FUi->Ext1ADCRange, FUi->Ext2AdcRange, FUi->ext3adcrange, FUi->ext4adcrange}) {
        pick->clear();
        for (double v : ExterneBereiche)
            pick->addItem(Q(vxlib::FloatToStrDecimals(1, v) + " V"));
        pick->setCurrentIndex(0);
    }
    FUi->MB_U->clear();
    for (int i = 1; i <= 5; ++i) {
        std::string titel;
        if (FoHardware != nullptr)
            titel = FoHardware->Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Spannung.MB", i)).Title;
        FUi->MB_U->addItem(Q(titel));
    }

    FrameAktiv = true;
    if (AktPakey > 0 && FDaten.Auftraege != nullptr && FDaten.Auftraege->Active()
        && FDaten.Auftraege->Locate("PAKEY", platform::Variant(AktPakey), {})) {
        FDaten.DSPA->SetEnabled(true);
        if (FDaten.DSPa_Merk != nullptr)
            FDaten.DSPa_Merk->SetEnabled(true);
        const QString id = Q(AuftragsText("PruefauftragsID"));
        FUi->SelectAuftrag->setCurrentIndex(FUi->SelectAuftrag->findText(id));
        FUi->SelectAuftrag->setEditText(id);
        ActivateAuftrag();
    }
}

void TFRPruefen::Wiederanzeigen()
{
    Anzeigen();
    if (AktPakey > 0 && FDaten.DSPA != nullptr && FDaten.DSPA->Enabled())
        OeffneSchussTabellen();
}

bool TFRPruefen::VerlassenVorbereiten()
{
    return AuftragSpeichern();
}

bool TFRPruefen::MussBleiben()
{
    // The sequence runs on in the waits that let the command in: leaving the screen, closing
    // the ports or the tables under it would lose the shot it records, or the measurement's
    // reply.
    if (!GeraetBeschaeftigt())
        return false;
    vxlib::MsgError(SchussLaeuft ? SchussLaeuftText : MessungLaeuftText);
    return true;
}

bool TFRPruefen::AuftragSpeichern()
{
    // The edits write into the row when they are left, the check box at once; the row itself
    // is stored here, as the memo is stored when it is left. Closing the table would drop it.
    platform::TDataSet* pa = FDaten.Auftraege;
    if (pa == nullptr || !pa->Active())
        return true;
    // The field that holds typed text is left as a click elsewhere leaves it: it writes what it
    // holds, or says why the row cannot take it and keeps it to be mended.
    QWidget* const panel = FUi->Controlpanel;
    const auto getippt = [](QWidget* w) {
        auto* feld = dynamic_cast<platform::TDBControl*>(w);
        return feld != nullptr && feld->DataLink().IsModified();
    };
    if (QWidget* fokus = QApplication::focusWidget(); panel->isAncestorOf(fokus) && getippt(fokus))
        fokus->clearFocus();
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (getippt(w))
            return false;
    try {
        pa->CheckBrowseMode();
    } catch (const std::exception& e) {
        platform::ReportException(e);
        return false;
    }
    return true;
}

void TFRPruefen::OeffneSchussTabellen()
{
    try {
        for (platform::TDataSet* ds : {FDaten.Zuendungen, FDaten.Messwerte})
            if (ds != nullptr)
                ds->Open();
    } catch (const std::exception& e) {
        vxlib::MsgError(e.what());
    }
}

void TFRPruefen::FillAuftragsliste()
{
    FUi->SelectAuftrag->blockSignals(true);
    FUi->SelectAuftrag->clear();
    try {
        if (FDaten.Auftraege != nullptr) {
            platform::TDataSet& pa = *FDaten.Auftraege;
            // The data module's filter leaves out archived and deleted orders.
            pa.SetFiltered(true);
            pa.Open();
            QStringList ids;
            for (pa.First(); !pa.Eof(); pa.Next())
                ids << Q(pa.FieldByName("PruefauftragsID").AsString());
            ids.sort(Qt::CaseInsensitive);
            FUi->SelectAuftrag->addItems(ids);
        }
    } catch (const std::exception& e) {
        vxlib::MsgError(e.what());
    }
    FUi->SelectAuftrag->blockSignals(false);
}

void TFRPruefen::Verlassen()
{
    const std::string forms = vxlib::ConfigPath + "/forms.ini";
    FUi->MMGrid->StoreLayout(forms);
    SpeichereSplitter(*FUi->SplitterLinks, forms, "Pruefen_Splitter");
    // The divide under the charts is kept once the operator has set it; before, it follows
    // the width.
    if (FBedienHoeheFest)
        SpeichereSplitter(*FUi->SplitterRechts, forms, "Pruefen_Splitter");
    Timer.stop();
    FrameAktiv = false;
    RemoveCurves();
    ClearLimitLines();
    try {
        for (platform::TDataSet* ds : {FDaten.Merkmale, FDaten.Zuendungen, FDaten.Messwerte, FDaten.Auftraege})
            if (ds != nullptr)
                ds->Close();
    } catch (...) {
    }
    ResetState();
    hide();
}

void TFRPruefen::ResetState()
{
    SetAbbruch({});
    SetzeFarbe(FUi->groupBtn, QColor());
    FUi->groupBtn->setEnabled(false);
    for (QPushButton* b : {FUi->zuendenBtn, FUi->AufzeichnenBtn, FUi->RMessenBtn}) {
        b->setEnabled(false);
        b->setVisible(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*> {FUi->StaticText1, FUi->EdSchussnr, FUi->LblSchussnr,
             FUi->EdKennung, FUi->LblKennung, FUi->uebernehmenBtn, FUi->auswertenBtn})
        w->setVisible(false);
    Timer.stop();
    for (QWidget* g : std::initializer_list<QWidget*> {FUi->Grouplv1, FUi->Grouplv2, FUi->Grouptr, FUi->GroupExt1,
             FUi->GroupExt2, FUi->GroupExt3, FUi->GroupExt4, FUi->Groupzg})
        SetzeFarbe(g, QColor());
}

// --- Order choice and activation

bool TFRPruefen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == FUi->BedienPanel && type == QEvent::LayoutRequest) {
        if (!FBedienHoeheFest)
            QTimer::singleShot(0, this, [this] { PasseBedienHoeheAn(); });
    } else if (watched == FUi->Rvor && type == QEvent::MouseButtonPress) {
        if (ZGAktiv && !SchussWartet())
            SetRvorModus(true);
    } else if (watched == FUi->Rnach && type == QEvent::MouseButtonPress) {
        SetRvorModus(false);
    } else if (watched == FUi->DBMemo && type == QEvent::FocusOut) {
        if (MemoGeaendert) {
            MemoGeaendert = false;
            AuftragSpeichern();
        }
    } else if (watched == FAuswahlListe && FAuswahlListe != nullptr) {
        if (type == QEvent::Show)
            AuswahlOffen = FrameAktiv && !GeraetBeschaeftigt();
        else if (type == QEvent::Hide)
            AuswahlOffen = false;
    } else if (watched == FUi->SelectAuftrag || watched == FUi->SelectAuftrag->lineEdit()) {
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            AuswahlOffen = false;
            AuftragWaehlen(FUi->SelectAuftrag->currentText().toStdString());
            return true;
        } else if (type == QEvent::FocusOut && FrameAktiv && !GeraetBeschaeftigt()) {
            const std::string text = FUi->SelectAuftrag->currentText().toStdString();
            std::string aktuell;
            if (AktPakey > 0)
                aktuell = AuftragsText("PruefauftragsID");
            if (text != aktuell)
                AuftragWaehlen(text);
        }
    }
    return TPRVFrame::eventFilter(watched, event);
}

void TFRPruefen::AuftragWaehlen(const std::string& id)
{
    // The question whether a shot may go takes the focus from the order field: the field's
    // leaving then is no second choice.
    if (!FrameAktiv || GeraetBeschaeftigt() || FAuftragWahl)
        return;
    const QScopedValueRollback<bool> wahl(FAuftragWahl, true);
    AuswahlOffen = false;
    if (!ConfirmDiscardSchuss() || !AuftragSpeichern()) {
        // The order of the shot stays active: the list shows it, not the one picked.
        ZeigeAktivenAuftrag();
        return;
    }
    SetAbbruch({});
    bool gefunden = false;
    try {
        gefunden = !id.empty() && FDaten.Auftraege != nullptr && FDaten.Auftraege->Active()
            && FDaten.Auftraege->Locate("PRUEFAUFTRAGSID", platform::Variant(id), {});
    } catch (const std::exception& e) {
        vxlib::MsgError(e.what());
    }
    if (gefunden) {
        FDaten.DSPA->SetEnabled(true);
        if (FDaten.DSPa_Merk != nullptr)
            FDaten.DSPa_Merk->SetEnabled(true);
        RemoveCurves();
        OeffneSchussTabellen();
        AktPakey = AuftragsGanzzahl("Pakey");
        if (FoHardware != nullptr)
            FoHardware->LogLine(4, "neuen Auftrag gewählt");
        ActivateAuftrag();
        FUi->uebernehmenBtn->setEnabled(false);
    } else {
        if (FDaten.DSPA != nullptr)
            FDaten.DSPA->SetEnabled(false);
        if (FDaten.DSPa_Merk != nullptr)
            FDaten.DSPa_Merk->SetEnabled(false);
        try {
            for (platform::TDataSet* ds : {FDaten.Zuendungen, FDaten.Messwerte})
                if (ds != nullptr)
                    ds->Close();
        } catch (...) {
        }
        AktPakey = 0;
        ResetState();
        FUi->SelectAuftrag->setCurrentIndex(-1);
        FUi->SelectAuftrag->setEditText(QString());
    }
}

void TFRPruefen::ZeigeAktivenAuftrag()
{
    const QString id = AktPakey > 0 && FDaten.Auftraege != nullptr && FDaten.Auftraege->Active()
        ? Q(AuftragsText("PruefauftragsID"))
        : QString();
    QComboBox* auswahl = FUi->SelectAuftrag;
    const QSignalBlocker still(auswahl);
    auswahl->setCurrentIndex(id.isEmpty() ? -1 : auswahl->findText(id));
    auswahl->setEditText(id);
}

void TFRPruefen::NeuerAuftragBtnClick()
{
    // A recorded shot that is not stored goes only when the operator agrees, before the new
    // order is made; none is made while the ignition device works.
    if (!FrameAktiv || GeraetBeschaeftigt() || !FDaten.NeuerAuftragAnlegen || !ConfirmDiscardSchuss()
        || !AuftragSpeichern() || !FDaten.NeuerAuftragAnlegen())
        return;
    FDaten.DSPA->SetEnabled(true);
    if (FDaten.DSPa_Merk != nullptr)
        FDaten.DSPa_Merk->SetEnabled(true);
    RemoveCurves();
    if (FDaten.Auftraege->Locate("PAKEY", platform::Variant(AktPakey), {})) {
        const QString id = Q(AuftragsText("PruefauftragsID"));
        FUi->SelectAuftrag->addItem(id);
        FUi->SelectAuftrag->setCurrentIndex(FUi->SelectAuftrag->findText(id));
    }
    if (FoHardware != nullptr)
        FoHardware->LogLine(4, "Neuer Auftrag");
    ActivateAuftrag();
}

std::string TFRPruefen::AuftragsText(const char* field) const
{
    return FDaten.Auftraege->FieldByName(field).AsString();
}

bool TFRPruefen::AuftragsFlag(const char* field) const { return vxlib::IsTrueWord(AuftragsText(field)); }

double TFRPruefen::AuftragsZahl(const char* field) const
{
    const platform::TField& f = FDaten.Auftraege->FieldByName(field);
    return f.IsNull() ? 0.0 : f.AsFloat();
}

std::int32_t TFRPruefen::AuftragsGanzzahl(const char* field) const
{
    const platform::TField& f = FDaten.Auftraege->FieldByName(field);
    return f.IsNull() ? 0 : f.AsInteger();
}

void TFRPruefen::ZeigeMerkmalWerte(bool werte)
{
    FUi->MMGrid->SetColumnVisible(SpalteMWTemp, werte);
    FUi->MMGrid->SetColumnVisible(SpalteMessgroesse, !werte);
}

void TFRPruefen::ActivateAuftrag()
{
    if (AktPakey <= 0 || !FrameAktiv || GeraetBeschaeftigt())
        return;
    AktivierungLaeuft = true;
    try {
        if (FoHardware != nullptr)
            FoHardware->LogLine(4, "Auftrag aktiviert");
        ZeigeMerkmalWerte(false);
        SetzeFarbe(FUi->groupBtn, Rot);
        FUi->groupBtn->setEnabled(true);
        for (QWidget* w : std::initializer_list<QWidget*> {FUi->LblSchussnr, FUi->StaticText1, FUi->EdSchussnr,
                 FUi->EdKennung, FUi->LblKennung, FUi->auswertenBtn, FUi->uebernehmenBtn})
            w->setVisible(true);
        FUi->EdSchussnr->setEnabled(true);
        FUi->EdKennung->setEnabled(true);
        const std::int32_t geprueft = AuftragsGanzzahl("AnzahlGeprueft");
        FUi->EdSchussnr->setText(QString::number(static_cast<std::int64_t>(geprueft) + 1));
        for (QPushButton* b : {FUi->uebernehmenBtn, FUi->AufzeichnenBtn, FUi->RMessenBtn, FUi->zuendenBtn})
            b->setEnabled(false);
        FUi->LedZgBereit->SetActive(false);
        FUi->auswertenBtn->setEnabled(geprueft > 0);

        FUi->EditKennfeld->setCurrentText(Q(AuftragsText("Kennfeld_Title")));
        editKennfeldChange();
        const std::array<QLineEdit*, 4> titel {FUi->Ext1Title, FUi->Ext2Title, FUi->EXt3Title, FUi->ext4title};
        const std::array<QLineEdit*, 4> bereich {
            FUi->Ext1Fullrange, FUi->Ext2Fullrange, FUi->ext3fullrange, FUi->ext4fullrange};
        const std::array<QComboBox*, 4> adc {FUi->Ext1ADCRange, FUi->Ext2AdcRange, FUi->ext3adcrange, FUi->ext4adcrange};
        for (int n = 1; n <= 4; ++n) {
            const std::string p = "Ext" + std::to_string(n) + "_";
            const auto i = static_cast<std::size_t>(n - 1);
            titel[i]->setText(Q(AuftragsText((p + "Title").c_str())));
            bereich[i]->setText(Q(AuftragsText((p + "Fullrange").c_str())));
            adc[i]->setCurrentIndex(AuftragsGanzzahl((p + "ADCRange").c_str()));
        }
        FUi->ZStrom_mA->SetWert(AuftragsZahl("Zuendstrom"));
        FUi->ZDauer_ms->SetWert(AuftragsZahl("Impulsdauer"));
        FUi->Rampe_Zuenden->SetWert(AuftragsZahl("ZuendRampe"));
        FUi->Rampe_FTest->SetWert(AuftragsZahl("FTestRampe"));
        for (TZahlEdit* e : {FUi->Rampe_Zuenden, FUi->Rampe_FTest})
            e->setStyleSheet(e->Zahl().value_or(0) > 0 ? QStringLiteral("background-color: white;") : QString());
        FUi->MB_U->setCurrentIndex(AuftragsGanzzahl("MBZuendspannung") - 1);
        FUi->TB12_ms->SetWert(AuftragsZahl("Aufzeichnungsdauer_12"));
        FUi->TB34_ms->SetWert(AuftragsZahl("Aufzeichnungsdauer_34"));
        FUi->Sr12->SetWert(AuftragsZahl("Samplerate_12"));
        FUi->sr34->SetWert(AuftragsZahl("Samplerate_34"));
        FUi->Triggerquelle->setCurrentIndex(AuftragsGanzzahl("Triggerquelle"));
        FUi->Triggerlevel->SetWert(AuftragsZahl("Triggerlevel"));
        FUi->Pretrigger->SetWert(AuftragsZahl("Pretrigger"));
        const std::array<QComboBox*, 4> quelle {FUi->Quelle1, FUi->Quelle2, FUi->Quelle3, FUi->Quelle4};
        for (int n = 1; n <= 4; ++n)
            quelle[static_cast<std::size_t>(n - 1)]->setCurrentIndex(AuftragsGanzzahl(("Kanal_" + std::to_string(n)).c_str()));
        LV1Aktiv = AuftragsFlag("LV1_aktiv");
        LV2Aktiv = AuftragsFlag("LV2_aktiv");
        ZGAktiv = AuftragsFlag("ZG_aktiv");
        for (TZahlEdit* e : {FUi->TS1, FUi->ts2, FUi->SC1, FUi->sc2})
            e->Leeren();
        for (QComboBox* c : {FUi->TC1, FUi->tc2, FUi->LP1, FUi->lp2})
            c->setCurrentIndex(-1);

        // An order whose sources or trigger name no entry stays chosen; its switches are not
        // sent, and firing is refused, for the reason shown.
        if (const std::string fehler = AuswahlFehler(false); !fehler.empty()) {
            vxlib::MsgInfo(fehler);
            SetAbbruch(fehler);
        }
        SendeSchalter();
        const auto lvEinrichten = [this](int n, std::string& mu, TZahlEdit* sc, TZahlEdit* ts) {
            mu = AuftragsText(n == 1 ? "LV1_MU" : "LV2_MU");
            sc->SetEinheit(mu + "/V");
            ts->SetEinheit("pC/" + mu);
            SendeLVParameter(n);
        };
        if (LV1Aktiv)
            lvEinrichten(1, LV1MU, FUi->SC1, FUi->TS1);
        if (LV2Aktiv)
            lvEinrichten(2, LV2MU, FUi->sc2, FUi->ts2);
        if ((LV1Aktiv || LV2Aktiv) && FoHardware != nullptr)
            HardwareDelayMs(static_cast<std::uint32_t>(FoHardware->Paramdelay));
        LVOperate(1, false);
        LVOperate(2, false);
        if ((LV1Aktiv || LV2Aktiv) && FoHardware != nullptr)
            HardwareDelayMs(static_cast<std::uint32_t>(FoHardware->Startdelay));

        FUi->LedZgBereit->setVisible(ZGAktiv);
        FUi->LedZgBereit->SetActive(ZGAktiv);
        FUi->RMessenBtn->setVisible(ZGAktiv);
        FUi->zuendenBtn->setVisible(ZGAktiv);
        FUi->AufzeichnenBtn->setVisible(!ZGAktiv);
        FUi->AufzeichnenBtn->setEnabled(false);
        if (ZGAktiv) {
            SetRvorModus(true);
            if (FUi->RMessenBtn->isEnabled())
                FUi->RMessenBtn->setFocus();
        } else {
            RvorModus = false;
            SetzeTextFarbe(FUi->Rvor, false);
            SetzeTextFarbe(FUi->Rnach, false);
        }
        FGeraetWeg = {};
        Timer.start();
    } catch (const std::exception&) {
        // A failing activation leaves the screen as far as it came; the poll goes on.
        if (FrameAktiv)
            Timer.start();
    }
    AktivierungLaeuft = false;
}

void TFRPruefen::SendeSchalter()
{
    // A source or trigger that names no entry would go out as a malformed switch command.
    if (vxlib::IdeRunning || !AuswahlFehler(false).empty())
        return;
    ZGSetSchalter(0, AuftragsGanzzahl("Kanal_1"), AuftragsGanzzahl("Kanal_2"), AuftragsGanzzahl("Kanal_3"),
        AuftragsGanzzahl("Kanal_4"), AuftragsGanzzahl("Triggerquelle"), AuftragsZahl("Triggerlevel"),
        AuftragsZahl("Pretrigger"));
}

std::string TFRPruefen::AuswahlFehler(bool mitSpannung) const
{
    struct TAuswahl {
        const char* Feld;
        const char* Name;
        const QComboBox* Pick;
        int Erster; // the order's value of the pick's first entry
    };
    std::vector<TAuswahl> auswahl {{"Kanal_1", "Quelle Kanal 1", FUi->Quelle1, 0},
        {"Kanal_2", "Quelle Kanal 2", FUi->Quelle2, 0}, {"Kanal_3", "Quelle Kanal 3", FUi->Quelle3, 0},
        {"Kanal_4", "Quelle Kanal 4", FUi->Quelle4, 0}, {"Triggerquelle", "Triggerquelle", FUi->Triggerquelle, 0}};
    if (mitSpannung && ZGAktiv && FUi->Quelle3->currentIndex() != 1)
        auswahl.push_back({"MBZuendspannung", "Messbereich Zündspannung", FUi->MB_U, 1});
    for (const TAuswahl& a : auswahl) {
        // A pick without value shows its first entry, as the activation reads it as 0.
        const std::int32_t wert = AuftragsGanzzahl(a.Feld);
        if (wert >= a.Erster && wert - a.Erster < a.Pick->count())
            continue;
        const bool leer = FDaten.Auftraege->FieldByName(a.Feld).IsNull();
        return BereichsFehler(a.Name, leer ? std::numeric_limits<double>::quiet_NaN() : wert,
            {static_cast<double>(a.Erster), static_cast<double>(a.Erster + a.Pick->count() - 1), 0, {}});
    }
    return {};
}

std::string TFRPruefen::EinstellungsFehler() const
{
    if (std::string fehler = AuswahlFehler(true); !fehler.empty())
        return fehler;
    // The recorder takes the order's pretrigger as the activation handed it over; a negative one
    // would be recorded as its amount.
    const TZuendParameter::TBereich vorlauf {0, TZahlEdit::OhneGrenze, 0, "%"};
    if (FoHardware != nullptr)
        if (std::string fehler = BereichsFehler("Pretrigger", FoHardware->PretriggerProz, vorlauf); !fehler.empty())
            return fehler;
    struct TFeld {
        const TZahlEdit* Edit;
        const char* Name;
        const char* Auftragsfeld;
        bool Immer; // also without ignition device (whose values then are neither sent nor stored)
    };
    const std::array<TFeld, 6> felder {{{FUi->TB12_ms, "Aufzeichnungsdauer 12", "Aufzeichnungsdauer_12", true},
        {FUi->TB34_ms, "Aufzeichnungsdauer 34", "Aufzeichnungsdauer_34", true}, {FUi->ZStrom_mA, "Zündstrom", "Zuendstrom", false},
        {FUi->ZDauer_ms, "Impulsdauer", "Impulsdauer", false},
        {FUi->Rampe_FTest, "FuTest Steilheit", "FTestRampe", false},
        {FUi->Rampe_Zuenden, "Zünden Steilheit", "ZuendRampe", false}}};
    for (const TFeld& f : felder) {
        if (!f.Immer && !ZGAktiv)
            continue;
        const TZahlEdit& e = *f.Edit;
        const TZuendParameter::TBereich bereich {e.Minimum(), e.Maximum(), e.Nachkommastellen(), e.Einheit()};
        // The range of the device values is checked with their other rules.
        const double zahl = e.Zahl().value_or(std::numeric_limits<double>::quiet_NaN());
        if (std::string fehler = f.Immer ? BereichsFehler(f.Name, zahl, bereich) : std::string(); !fehler.empty())
            return fehler;
        // An order's value the field's decimals round to 0 would be fired as 0 (a 0 the operator
        // typed over another value is his).
        const platform::TField& feld = FDaten.Auftraege->FieldByName(f.Auftragsfeld);
        const double auftrag = feld.IsNull() ? 0 : feld.AsFloat();
        const double stellen = std::pow(10.0, bereich.Nachkommastellen);
        if (e.Wert() == 0.0 && auftrag != 0 && std::round(auftrag * stellen) == 0) {
            const std::string einheit = bereich.Einheit.empty() ? "" : " " + bereich.Einheit;
            return std::string(f.Name) + " nicht erlaubt: " + platform::FloatToStr(auftrag) + einheit
                + ", erlaubt höchstens " + std::to_string(bereich.Nachkommastellen) + " Nachkommastellen";
        }
    }
    return {};
}

void TFRPruefen::SendeLVParameter(int n)
{
    const std::string p = "LV" + std::to_string(n) + "_";
    LVSetParameter(n, AuftragsGanzzahl((p + "TC").c_str()), AuftragsGanzzahl((p + "LP").c_str()),
        AuftragsZahl((p + "TS").c_str()), AuftragsZahl((p + "SC").c_str()));
}

bool TFRPruefen::GeraetZurueck(int device, bool antwortet)
{
    bool& weg = FGeraetWeg[static_cast<std::size_t>(device - 1)];
    if (!antwortet) {
        weg = true;
        return false;
    }
    return std::exchange(weg, false);
}

// --- Status poll

void TFRPruefen::TimerTimer()
{
    if (!FrameAktiv || SchussLaeuft || MessungLaeuft || AktivierungLaeuft || AuswahlOffen)
        return;
    Timer.stop();
    try {
        TFoHardware* hw = FoHardware;
        if (hw != nullptr) {
            if (!vxlib::IdeRunning)
                hw->KeepPortsAlive();
            std::int32_t d0 = 0;
            std::array<std::int32_t, 4> k {};
            std::int32_t tq = 0;
            bool schalter = ZGGetSchalter(d0, k[0], k[1], k[2], k[3], tq);
            // A device of the order that answers again after it was gone (switched off and on,
            // its line lost) has lost the order's settings: they go to it again.
            if (ZGAktiv && GeraetZurueck(3, schalter)) {
                SendeSchalter();
                if (FUi->Memozg->text() == QStringLiteral("no con"))
                    SetMemo({});
                schalter = ZGGetSchalter(d0, k[0], k[1], k[2], k[3], tq);
            }
            for (int n = 1; n <= 2; ++n)
                if ((n == 1 ? LV1Aktiv : LV2Aktiv) && GeraetZurueck(n, hw->Port(n).PortLebt)) {
                    SendeLVParameter(n);
                    LVOperate(n, false);
                }
            // Ready is what the device says, as long as it still answers.
            const bool zgBereit = hw->ZGBereit && hw->ZGCom.Connected() && schalter;
            if (schalter) {
                // The device's switches are shown as they are; a digit outside a pick keeps it.
                const std::array<QComboBox*, 4> quelle {FUi->Quelle1, FUi->Quelle2, FUi->Quelle3, FUi->Quelle4};
                for (std::size_t i = 0; i < 4; ++i)
                    if (k[i] >= 0 && k[i] < quelle[i]->count())
                        quelle[i]->setCurrentIndex(k[i]);
                if (tq >= 0 && tq < FUi->Triggerquelle->count())
                    FUi->Triggerquelle->setCurrentIndex(tq);
            }
            if (ZGAktiv) {
                FUi->LedZgBereit->SetActive(zgBereit);
                FUi->RMessenBtn->setEnabled(zgBereit);
                FUi->zuendenBtn->setEnabled(zgBereit);
            } else {
                FUi->LedZgBereit->SetActive(false);
                FUi->AufzeichnenBtn->setEnabled(true);
            }
            // Also past the last number a shot can be stored under (after shot 9999).
            FUi->auswertenBtn->setEnabled(
                platform::StrToInt64Def(platform::Trim(FUi->EdSchussnr->text().toStdString()), 0) > 0);

            const auto lvStatus = [&](int n, bool aktiv, platform::TLed* led, platform::TLed* fehler, TZahlEdit* sc,
                                      TZahlEdit* ts, QComboBox* lp, QComboBox* tc, QLineEdit* err, QWidget* group) {
                TLVProtokoll& lv = hw->LV(n);
                if (aktiv && (hw->Port(n).PortLebt || vxlib::IdeRunning)) {
                    led->SetActive(lv.LVBetrieb);
                    fehler->SetActive(!lv.LVFehlerText.empty());
                    sc->SetWert(lv.LVSC);
                    ts->SetWert(lv.LVTS);
                    if (lv.LVLP >= 0 && lv.LVLP < lp->count())
                        lp->setCurrentIndex(lv.LVLP);
                    if (lv.LVTC >= 0 && lv.LVTC < tc->count())
                        tc->setCurrentIndex(lv.LVTC);
                    err->setText(Q(lv.LVFehlerText));
                    SetzeFarbe(group, Aqua);
                } else {
                    led->SetActive(false);
                    fehler->SetActive(false);
                    SetzeFarbe(group, QColor());
                    err->clear();
                }
            };
            lvStatus(1, LV1Aktiv, FUi->LV1aktiv, FUi->LV1Error, FUi->SC1, FUi->TS1, FUi->LP1, FUi->TC1, FUi->ErrLv1,
                FUi->Grouplv1);
            lvStatus(2, LV2Aktiv, FUi->lv2aktiv, FUi->Lv2Error, FUi->sc2, FUi->ts2, FUi->lp2, FUi->tc2, FUi->ErrLv2,
                FUi->Grouplv2);

            const std::array<QComboBox*, 4> quelle {FUi->Quelle1, FUi->Quelle2, FUi->Quelle3, FUi->Quelle4};
            const std::array<QWidget*, 4> ext {FUi->GroupExt1, FUi->GroupExt2, FUi->GroupExt3, FUi->GroupExt4};
            for (std::size_t i = 0; i < 4; ++i)
                SetzeFarbe(ext[i], quelle[i]->currentIndex() == 1 ? Gelb : QColor());

            FUi->LedZgBereit->SetActive(zgBereit);
            if (ZGAktiv && hw->Port(3).PortLebt) {
                SetzeFarbe(FUi->Groupzg, Aqua);
            } else {
                SetzeFarbe(FUi->Groupzg, QColor());
                if (ZGAktiv)
                    SetMemo("no con");
            }
            SetzeFarbe(FUi->Grouptr, hw->RecorderBereit ? Teal : QColor());
            if (LV1Aktiv)
                LVStatusAbfrage(1);
            if (LV2Aktiv)
                LVStatusAbfrage(2);
        }
    } catch (const std::exception&) {
        // The next poll tries again.
    }
    if (FrameAktiv)
        Timer.start();
}

// --- Resistance

void TFRPruefen::resizeEvent(QResizeEvent* event)
{
    TPRVFrame::resizeEvent(event);
    if (!FBedienHoeheFest)
        QTimer::singleShot(0, this, [this] { PasseBedienHoeheAn(); });
}

void TFRPruefen::PasseBedienHoeheAn()
{
    if (FBedienHoeheFest)
        return;
    const int gesamt = FUi->SplitterRechts->height();
    const int breite = FUi->BedienScroll->viewport()->width();
    if (gesamt <= 0 || breite <= 0)
        return;
    const int inhalt = FUi->BedienPanel->layout()->heightForWidth(breite) + 2;
    const int unten = std::min(inhalt, gesamt * 6 / 10);
    FUi->SplitterRechts->setSizes({gesamt - unten, unten});
}

void TFRPruefen::SetAbbruch(const std::string& text)
{
    FUi->LblMeldung->setText(Q(text));
    FUi->LblMeldung->setVisible(!text.empty());
}

void TFRPruefen::SetMemo(const std::string& text)
{
    if (text.empty() || FrameAktiv)
        FUi->Memozg->setText(Q(text));
}

void TFRPruefen::SetRvorModus(bool vorher)
{
    RvorModus = vorher;
    SetzeTextFarbe(FUi->Rvor, vorher);
    SetzeTextFarbe(FUi->Rnach, !vorher);
}

// One operation of the ignition device at a time: the clicks reach the screen in the waits for
// a reply, and a firing, a second measurement or a store run there would mix their replies and
// results with this one's.
bool TFRPruefen::GeraetBeschaeftigt() const
{
    return SchussLaeuft || MessungLaeuft;
}

void TFRPruefen::AuftragsWahlFrei(bool frei)
{
    FUi->SelectAuftrag->setEnabled(frei);
    FUi->NeuerAuftragBtn->setEnabled(frei);
}

void TFRPruefen::RMessenBtnClick()
{
    if (GeraetBeschaeftigt())
        return;
    SetMemo({});
    SetAbbruch({});
    {
        // The buttons and the order choice come back as they were, also when the measurement
        // raises; while it runs no other order can be taken up.
        struct TKnoepfe {
            TFRPruefen& Screen;
            std::vector<std::pair<QWidget*, bool>> Stand;
            ~TKnoepfe()
            {
                if (Screen.FrameAktiv)
                    for (const auto& [w, an] : Stand)
                        w->setEnabled(an);
            }
        } knoepfe {*this, {}};
        for (QWidget* w : std::initializer_list<QWidget*> {FUi->zuendenBtn, FUi->AufzeichnenBtn, FUi->RMessenBtn,
                 FUi->uebernehmenBtn, FUi->SelectAuftrag, FUi->NeuerAuftragBtn}) {
            knoepfe.Stand.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        MessenR();
    }
    if (FUi->zuendenBtn->isEnabled())
        FUi->zuendenBtn->setFocus();
}

bool TFRPruefen::MessenR(std::string* fehler)
{
    SetMemo({});
    if (!FrameAktiv || MessungLaeuft)
        return false;
    MessungLaeuft = true;
    const struct TMessungEnde {
        bool& Laeuft;
        ~TMessungEnde() { Laeuft = false; }
    } messungEnde {MessungLaeuft};
    FUi->LedMessunglaeuft->SetActive(true);
    double r = KeinWiderstand;
    std::string msg;
    const bool ok = ZGMessenR(r, msg) && msg.empty() && std::isfinite(r);
    // A measurement that failed measured nothing: never 0 ohms.
    if (!ok)
        r = KeinWiderstand;
    const std::string text = ok ? RText(r) : std::string(RTextFehler);
    SetMemo(!ok && msg.empty() ? ZGFehlerText(msg) : msg);
    if (fehler != nullptr)
        *fehler = msg;
    if (FoHardware != nullptr)
        FUi->LedKontaktfehler->SetActive(FoHardware->ZGKontaktfehler);
    FUi->LedMessunglaeuft->SetActive(false);
    if (RvorModus) {
        FUi->Rvor->setText(Q(text));
        RVorher = r;
        FUi->Rnach->setText(QString::fromUtf8(RTextLeer));
    } else {
        FUi->Rnach->setText(Q(text));
        RNachher = r;
    }
    return ok;
}

// --- Firing sequence

bool TFRPruefen::CheckDauerSamplerate(std::string& fehler)
{
    // The record is reckoned as the set-up will take it: with the order's pretrigger, which the
    // activation handed to the recorder, counted as the set-up counts it.
    TFoHardware* const hw = FoHardware;
    const std::int32_t vorlauf = WirksamerPretrigger(hw != nullptr ? hw->PretriggerProz : 0);
    std::vector<std::string> hinweise;
    fehler.clear();
    bool aufzeichnung = false;
    const auto pruefe = [&](int nr, TZahlEdit* dauer, TZahlEdit* rate, const char* text) {
        const std::int64_t wunsch = RundeGerade64(rate->WertOder(0) * 1000);
        const std::int64_t dauerNs = MsInNs(dauer->WertOder(0));
        const std::int64_t intervall = ChooseSampleInterval(vorlauf, dauerNs, wunsch);
        if (intervall > wunsch) {
            rate->SetWert(static_cast<double>(intervall) / 1000);
            hinweise.emplace_back(text);
        }
        if (hw == nullptr || !hw->ZeichnetAuf(nr, dauerNs, intervall))
            return;
        aufzeichnung = true;
        // A record the set-up would still cut, or whose pretrigger leaves less than the
        // duration after the trigger: no interval helps.
        if (const std::string warum = RecordFehler(vorlauf, dauerNs, intervall); !warum.empty() && fehler.empty())
            fehler = "Aufzeichnung " + std::to_string(nr) + " nicht möglich: " + warum;
    };
    pruefe(12, FUi->TB12_ms, FUi->Sr12,
        "Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert");
    pruefe(34, FUi->TB34_ms, FUi->sr34,
        "Dauer und Samplerate für Kanäle 34 passen nicht zueinander<br>Samplerate34 wurde geändert");
    if (fehler.empty() && hw != nullptr && hw->RecorderBereit && !aufzeichnung)
        fehler = KeineAufzeichnung;
    if (!fehler.empty())
        hinweise.push_back(fehler);
    vxlib::MsgInfos(hinweise);
    return hinweise.empty();
}

void TFRPruefen::StelleExternEin(int n, std::string& unplausibel)
{
    TFoHardware& hw = *FoHardware;
    const std::array<QLineEdit*, 4> titel {FUi->Ext1Title, FUi->Ext2Title, FUi->EXt3Title, FUi->ext4title};
    const std::array<QLineEdit*, 4> bereich {FUi->Ext1Fullrange, FUi->Ext2Fullrange, FUi->ext3fullrange, FUi->ext4fullrange};
    const std::array<QComboBox*, 4> adc {FUi->Ext1ADCRange, FUi->Ext2AdcRange, FUi->ext3adcrange, FUi->ext4adcrange};
    const auto i = static_cast<std::size_t>(n - 1);
    TMesskanal& k = hw.Kanal(n);
    const std::string title = titel[i]->text().toStdString();
    const int index = adc[i]->currentIndex();
    TFullrange fr;
    // A range index outside the four ranges, or a full range that is no number with a unit,
    // makes the channel implausible: it is not recorded.
    if (index < 0 || index > 3 || !ParseFullrange(bereich[i]->text().toStdString(), fr)) {
        k.Aktiv = false;
        unplausibel += std::to_string(n) + "(" + title + ") ";
        return;
    }
    // The shot stores title and unit in text fields that hold Windows-1252 characters only.
    if (!ZeichenOhneAnsiForm(title).empty() || !ZeichenOhneAnsiForm(fr.Einheit).empty()) {
        k.Aktiv = false;
        unplausibel += std::to_string(n) + "(" + title + ") ";
        return;
    }
    const TMesskanal& eintrag
        = hw.Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Ext" + std::to_string(n) + "_MB", index));
    k.ADCSense = eintrag.ADCSense;
    k.ADCGain = eintrag.ADCGain;
    k.ADCOffset = eintrag.ADCOffset;
    k.ADCNull = eintrag.ADCNull;
    // Title, unit and format as the channel record holds them (20, 10 and 10 characters).
    k.Title = platform::CharCopy(title, 0, 20);
    k.Aktiv = true;
    k.Einheit = platform::CharCopy(fr.Einheit, 0, 10);
    k.Format = platform::CharCopy(fr.Format, 0, 10);
    k.Ticks = fr.Aufloesung;
    k.Maxvalue = fr.Wert;
    k.SkalaMax = fr.Wert;
}

void TFRPruefen::StelleKanaeleEin(double zstrom_mA, std::string& unplausibel)
{
    TFoHardware& hw = *FoHardware;
    // Pressure channels: the amplifier's scale (units per volt) times its 10 V output. The scale
    // is the order's, which the amplifier has just confirmed to hold (PruefeLVSkalierung).
    const auto druck = [&](int n, QComboBox* quelle, bool lvAktiv, const std::string& mu) {
        if (quelle->currentIndex() == 1) {
            StelleExternEin(n, unplausibel);
            return;
        }
        TMesskanal& k = hw.Kanal(n);
        k = hw.Kalibrierung.Eintrag(n == 1 ? "Transient.P1" : "Transient.P2");
        if (lvAktiv) {
            k.Maxvalue = k.SkalaMax = AuftragsZahl(n == 1 ? "LV1_SC" : "LV2_SC") * 10;
            k.Einheit = mu;
            k.Aktiv = true;
        } else {
            k.Aktiv = false;
        }
    };
    druck(1, FUi->Quelle1, LV1Aktiv, LV1MU);
    druck(2, FUi->Quelle2, LV2Aktiv, LV2MU);

    if (FUi->Quelle3->currentIndex() == 1) {
        StelleExternEin(3, unplausibel);
    } else if (ZGAktiv) {
        const int mb = std::clamp(FUi->MB_U->currentIndex(), 0, 4) + 1;
        hw.Kanal3 = hw.Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Spannung.MB", mb));
        hw.Kanal3.Aktiv = true;
    } else {
        hw.Kanal3.Aktiv = false;
    }
    if (FUi->Quelle4->currentIndex() == 1) {
        StelleExternEin(4, unplausibel);
    } else if (ZGAktiv) {
        const int k = StromBereich(zstrom_mA, hw.Kalibrierung);
        hw.Kanal4 = hw.Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Strom.MB", k));
        hw.Kanal4.Aktiv = true;
    } else {
        hw.Kanal4.Aktiv = false;
    }
    // A full scale of the order (an amplifier's scale, an external full range) that scales the
    // samples beyond what a curve holds would lose the shot after the igniter has fired.
    for (int n = 1; n <= 4; ++n) {
        TMesskanal& k = hw.Kanal(n);
        if (k.Aktiv && !SkalierFehler(k).empty()) {
            k.Aktiv = false;
            unplausibel += std::to_string(n) + "(" + k.Title + ") ";
        }
    }
}

std::string TFRPruefen::ZGFehlerText(const std::string& msg) const
{
    // Which of the ignition device's failures stopped it, in words that name the device.
    if (!msg.empty())
        return "Zündgerät: " + msg;
    if (FoHardware != nullptr && !FoHardware->ZGCom.Connected())
        return "Zündgerät: keine Verbindung (" + FoHardware->ZGCom.Port() + ")";
    return "Zündgerät antwortet nicht";
}

std::string TFRPruefen::PruefeLVSkalierung(int n)
{
    // The scale a pressure channel is recorded with is the one in force on its amplifier: the
    // order's settings were sent just now, and what the amplifier reports back must be them.
    const std::string p = "LV" + std::to_string(n) + "_";
    const double ts = AuftragsZahl((p + "TS").c_str());
    const double sc = AuftragsZahl((p + "SC").c_str());
    const std::string kanal = "Ladungsverstärker " + std::to_string(n) + " (Kanal " + std::to_string(n) + "): ";
    TFoHardware& hw = *FoHardware;
    TZahlEdit* scEdit = n == 1 ? FUi->SC1 : FUi->sc2;
    TZahlEdit* tsEdit = n == 1 ? FUi->TS1 : FUi->ts2;
    // A value the frame's decimals cannot write would set the amplifier to another one (a scale
    // of 0 at worst), while the channel is scaled with the order's.
    for (const auto& [name, wert, stellen] : {std::tuple {"SC", sc, hw.NK_sc}, std::tuple {"TS", ts, hw.NK_ts}})
        if (wert > 0 && !LVWertSendbar(wert, stellen))
            return kanal + name + " " + platform::FloatToStr(wert) + " mit " + std::to_string(stellen)
                + " Nachkommastellen nicht einstellbar";
    if (!LVParameterLesen(n, LVAntwortZeit)) {
        scEdit->Leeren();
        tsEdit->Leeren();
        if (!hw.ComPort(n).Connected())
            return kanal + "keine Verbindung (" + hw.ComPort(n).Port() + "), Skalierung unbekannt";
        return kanal + "keine Antwort, Skalierung unbekannt";
    }
    const TLVProtokoll& lv = hw.LV(n);
    scEdit->SetWert(lv.LVSC);
    tsEdit->SetWert(lv.LVTS);
    if (sc <= 0 || ts <= 0)
        return kanal + "Auftrag ohne gültige Skalierung (SC " + vxlib::FloatToStrDecimals(3, sc) + ", TS "
            + vxlib::FloatToStrDecimals(4, ts) + ")";
    if (!LVWertBestaetigt(lv.LVSCGemeldet, sc))
        return kanal + "meldet SC " + lv.LVSCGemeldet + " statt " + vxlib::FloatToStrSep(4, '.', sc);
    if (!LVWertBestaetigt(lv.LVTSGemeldet, ts))
        return kanal + "meldet TS " + lv.LVTSGemeldet + " statt " + vxlib::FloatToStrSep(4, '.', ts);
    return {};
}

void TFRPruefen::zuendenBtnClick()
{
    if (GeraetBeschaeftigt() || !ConfirmDiscardSchuss())
        return;
    SetMemo({});
    SetAbbruch({});
    if (AktPakey < 1 || FoHardware == nullptr)
        return;
    TFoHardware& hw = *FoHardware;
    if (const std::string fehler = EinstellungsFehler(); !fehler.empty()) {
        vxlib::MsgInfo(fehler);
        SetAbbruch(fehler);
        return;
    }

    TZuendParameter p;
    p.TB12_ms = FUi->TB12_ms->WertOder(0);
    p.TB34_ms = FUi->TB34_ms->WertOder(0);
    p.Sr12 = FUi->Sr12->WertOder(0);
    p.Sr34 = FUi->sr34->WertOder(0);
    p.Triggerquelle = FUi->Triggerquelle->currentIndex();
    // With an ignition device the values shown are those fired, checked against what their
    // fields take; an order's value outside them is never replaced by another.
    const std::array<std::pair<double*, const TZahlEdit*>, 4> geraetewerte {{{&p.ZStrom_mA, FUi->ZStrom_mA},
        {&p.ZDauer_ms, FUi->ZDauer_ms}, {&p.RampeFTest, FUi->Rampe_FTest}, {&p.RampeZuenden, FUi->Rampe_Zuenden}}};
    for (std::size_t i = 0; i < geraetewerte.size(); ++i) {
        const auto& [wert, edit] = geraetewerte[i];
        if (!ZGAktiv) {
            *wert = edit->WertOder(0);
            continue;
        }
        *wert = edit->Zahl().value_or(std::numeric_limits<double>::quiet_NaN());
        p.Bereiche[i] = {edit->Minimum(), edit->Maximum(), edit->Nachkommastellen(), edit->Einheit()};
    }
    if (const std::string fehler = PruefeZuendParameter(p); !fehler.empty()) {
        vxlib::MsgInfo(fehler);
        SetAbbruch(fehler);
        return;
    }
    if (std::string fehler; !CheckDauerSamplerate(fehler)) {
        SetAbbruch(fehler.empty() ? "Samplerate geändert: Einstellungen prüfen, dann zünden" : fehler);
        return;
    }

    SchussLaeuft = true;
    // The status line told of the last store; the shot that comes now is not stored.
    MainStatusanzeige({});
    FUi->zuendenBtn->setEnabled(false);
    FUi->AufzeichnenBtn->setEnabled(false);
    FUi->RMessenBtn->setEnabled(false);
    AuftragsWahlFrei(false);
    bool aufgenommen = false;
    std::string grund; // why the sequence stopped
    std::string hinweis; // what the operator must know of the shot recorded
    TSchussPtr schuss;
    if (hw.RecorderBereit) {
        try {
            if (FUi->checkloeschenbeischuss->isChecked())
                RemoveCurves();
            Gezuendet = false;
            Schusszeit = platform::Now();
            // The resistances of this shot are those measured for it: none without an ignition
            // device.
            RVorher = RNachher = KeinWiderstand;
            vxlib::MsgInfo((LV1Aktiv || LV2Aktiv) ? "Ladungsverstärker werden zurückgesetzt" : "Messung wird vorbereitet");

            if (ZGAktiv) {
                SetRvorModus(true);
                std::string msg;
                if (!MessenR(&msg)) {
                    grund = ZGFehlerText(msg);
                } else if (!(RVorher >= RwertMin && RVorher <= RwertMax)) {
                    vxlib::MsgInfo("Widerstandswert für Zündung nicht erlaubt");
                    grund = "Widerstandswert für Zündung nicht erlaubt: " + RText(RVorher) + ", erlaubt "
                        + RText(RwertMin) + " bis " + RText(RwertMax);
                }
            }
            if (grund.empty()) {
                LVOperate(1, false);
                LVOperate(2, false);
                HardwareDelayMs(static_cast<std::uint32_t>(hw.Resetdelay));
                if (LV1Aktiv)
                    SendeLVParameter(1);
                if (LV2Aktiv)
                    SendeLVParameter(2);
                HardwareDelayMs(static_cast<std::uint32_t>(hw.Paramdelay));
                // Read back what the amplifiers of the pressure channels now hold.
                if (LV1Aktiv && FUi->Quelle1->currentIndex() == 0)
                    grund = PruefeLVSkalierung(1);
                if (grund.empty() && LV2Aktiv && FUi->Quelle2->currentIndex() == 0)
                    grund = PruefeLVSkalierung(2);
                vxlib::MsgHide();
                if (!grund.empty())
                    vxlib::MsgError(grund);
            }
            if (grund.empty()) {
                std::string unplausibel;
                StelleKanaeleEin(p.ZStrom_mA, unplausibel);
                hw.Dauer12 = MsInNs(p.TB12_ms);
                hw.Dauer34 = MsInNs(p.TB34_ms);
                hw.Intervall12 = RundeGerade(FUi->Sr12->WertOder(0) * 1000);
                hw.Intervall34 = RundeGerade(FUi->sr34->WertOder(0) * 1000);

                const bool null1 = FUi->Quelle1->currentIndex() == 0;
                const bool null2 = FUi->Quelle2->currentIndex() == 0;
                // A zero adjust without result is told at once and stays on the screen with
                // the shot: its pressure curves stand on the calibration's zero.
                const auto nullabgleich = [&] {
                    hinweis = hw.Nullabgleich(null1, null2);
                    if (!hinweis.empty())
                        vxlib::MsgError(hinweis);
                };
                if (NullAbgleichVorLVAktivierung)
                    nullabgleich();
                if (LV1Aktiv)
                    LVOperate(1, true);
                if (LV2Aktiv)
                    LVOperate(2, true);
                HardwareDelayMs(static_cast<std::uint32_t>(hw.Startdelay));
                if (!NullAbgleichVorLVAktivierung)
                    nullabgleich();

                if (!unplausibel.empty()) {
                    vxlib::MsgError("Kanaleinstellungen nicht plausibel<BR>" + unplausibel);
                    grund = "Kanaleinstellungen nicht plausibel: " + unplausibel;
                } else if (!hw.SetupScopes()) {
                    // Nothing is armed: firing now would lose the shot.
                    vxlib::MsgError("Transientenrecorder nicht bereit");
                    grund = hw.Abbruchgrund.empty() ? "Transientenrecorder nicht scharf geschaltet" : hw.Abbruchgrund;
                } else {
                    ZGAbbruch = false;
                    if (ZGAktiv) {
                        FUi->LedZuendunglaeuft->SetActive(true);
                        FUi->Rnach->setText(QString::fromUtf8(RTextLeer));
                        RNachher = KeinWiderstand;
                        double r = KeinWiderstand;
                        std::string msg;
                        const bool ok = ZGZuenden(RundeGerade(p.ZStrom_mA), RundeGerade(std::max(p.TB12_ms, p.TB34_ms)), r,
                            p.RampeZuenden, p.RampeFTest, p.ZDauer_ms, msg, 1000);
                        const bool gemessen = ok && msg.empty() && std::isfinite(r);
                        // A fault code with which the device reports the igniter fired is a
                        // fired shot, without the resistance after firing.
                        Gezuendet = gemessen || (ok && GezuendetGemeldet(hw.ZGFehlercode));
                        if (gemessen) {
                            RNachher = r;
                            FUi->Rnach->setText(Q(RText(r)));
                        } else {
                            RNachher = std::numeric_limits<double>::infinity();
                            FUi->Rnach->setText(QString::fromUtf8(RTextFehler));
                            grund = ZGFehlerText(msg);
                        }
                        SetMemo(msg);
                        FUi->LedZuendunglaeuft->SetActive(false);
                    } else {
                        vxlib::MsgInfo("Bitte extern zünden", true);
                    }
                    // The elapsed time counts the polls, so that a busy machine does not cut
                    // the wait short.
                    double verstrichen = 0;
                    auto* dauer = hw.findChild<QLineEdit*>(QStringLiteral("Dauer"));
                    do {
                        HardwareDelayMs(50);
                        aufgenommen = hw.AcquireSchuss(schuss);
                        verstrichen += 0.05;
                        if (dauer != nullptr)
                            dauer->setText(Q(vxlib::FloatToStrDecimals(2, verstrichen)));
                        if (verstrichen > hw.MaxSekundenbisZuendung)
                            ZGAbbruch = true;
                    } while (!aufgenommen && !ZGAbbruch && !platform::ProgramEnding());
                    if (!aufgenommen && grund.empty())
                        grund = !hw.Abbruchgrund.empty() ? hw.Abbruchgrund
                                                         : "Transientenrecorder: kein Trigger, keine Daten in "
                                + std::to_string(hw.MaxSekundenbisZuendung) + " s";
                }
            }
        } catch (const std::exception& e) {
            // A failure in the sequence ends it like a shot without data.
            if (grund.empty())
                grund = std::string("Fehler beim Zünden: ") + e.what();
        }
        LVOperate(1, false);
        LVOperate(2, false);
        HardwareDelayMs(static_cast<std::uint32_t>(hw.Resetdelay));
        if (aufgenommen && schuss) {
            PruefSchuss = schuss;
            SchussAufgenommen(p);
        } else {
            vxlib::MsgInfo("Keine Daten aufgenommen");
        }
    } else {
        vxlib::MsgError("Transientenrecorder nicht bereit");
        vxlib::MsgInfo("Keine Daten aufgenommen");
        grund = "Transientenrecorder nicht bereit";
    }
    // A shot recorded after a failed firing is shown with the reason; a stop keeps it until the
    // operator's next action.
    if (!grund.empty())
        grund = aufgenommen ? grund : grund + " - keine Daten aufgenommen";
    SetAbbruch(grund.empty() || hinweis.empty() ? grund + hinweis : grund + "\n" + hinweis);
    AuftragsWahlFrei(true);
    SchussLaeuft = false;
}

void TFRPruefen::SchussAufgenommen(const TZuendParameter& p)
{
    vxlib::MsgInfo("Daten aufgenommen");
    FUi->uebernehmenBtn->setVisible(true);
    vxlib::MsgHide();
    RvorModus = false;
    if (ZGAktiv) {
        SetzeTextFarbe(FUi->Rvor, false);
        SetzeTextFarbe(FUi->Rnach, true);
    }
    FUi->uebernehmenBtn->setEnabled(true);
    FUi->uebernehmenBtn->setFocus();
    TSchuss& s = *PruefSchuss;
    // The resistances the shot was fired with: the one before firing stays the shot's while it
    // waits to be stored.
    s.R_vorher = RVorher;
    s.R_Nachher = RNachher;
    s.SchussNr = LiesSchussNr(FUi->EdSchussnr->text().toStdString()).value_or(0);
    s.Kennung = platform::CharCopy(FUi->EdKennung->text().toStdString(), 0, KennungLaenge);
    if (ZGAktiv) {
        s.Zuendstrom = p.ZStrom_mA;
        s.Impulsdauer = p.ZDauer_ms;
        s.ZuendRampe = p.RampeZuenden;
        s.FTestRampe = p.RampeFTest;
    } else {
        s.Zuendstrom = s.Impulsdauer = s.ZuendRampe = s.FTestRampe = 0;
    }
    DrawSchuss(s);
}

// --- Curves

void TFRPruefen::RemoveCurves()
{
    for (int i = 0; i < ChartAnzahl; ++i) {
        platform::TCurveChart& chart = *FCharts[static_cast<std::size_t>(i)];
        chart.RemoveSeriesFrom(i < 2 ? 2 : 0);
        chart.Redraw();
    }
}

void TFRPruefen::ClearLimitLines()
{
    for (platform::TCurveSeries* s : FGrenzen)
        s->Clear();
}

void TFRPruefen::editKennfeldChange()
{
    bool geladen = false;
    const std::string titel = FUi->EditKennfeld->currentText().toStdString();
    ClearLimitLines();
    try {
        // The limit lines of each pressure chart, as the data module loads a map.
        if (FDaten.Kennfelder != nullptr)
            for (std::size_t c = 0; c < 2; ++c)
                geladen = KennfeldLaden(*FDaten.Kennfelder, titel, *FGrenzen[2 * c], *FGrenzen[2 * c + 1]);
    } catch (const std::exception&) {
        geladen = false;
    }
    for (platform::TCurveSeries* s : FGrenzen)
        s->SetVisible(geladen);
    Chart(ChDruck1).Redraw();
    Chart(ChDruck2).Redraw();
}

void TFRPruefen::PickSetupSelectionChange()
{
    try {
        const std::string name = FUi->PickSetup->currentText().toStdString();
        LadeAchsenSetup(name, "Druck", Chart(ChDruck1));
        LadeAchsenSetup(name, "Druck", Chart(ChDruck2));
        LadeAchsenSetup(name, "Spannung", Chart(ChSpannung));
        LadeAchsenSetup(name, "Strom", Chart(ChStrom));
        LadeAchsenSetup(name, "Energie", Chart(ChEnergie));
        LadeAchsenSetup(name, "Widerstand", Chart(ChWiderstand));
        AchsenSetup = name;
        SetupWahlSpeichern("PruefenAxissetup", name);
    } catch (const std::exception&) {
    }
}

void TFRPruefen::DrawSchuss(TSchuss& schuss)
{
    if (!FrameAktiv)
        return;
    const bool re = REKurvenMoeglich(schuss);
    for (int n = 1; n <= 4; ++n)
        FCharts[static_cast<std::size_t>(n - 1)]->setVisible(schuss.Kanal(n).Aktiv);
    Chart(ChWiderstand).setVisible(re);
    Chart(ChEnergie).setVisible(re);
    for (int n = 1; n <= 4; ++n)
        FCharts[static_cast<std::size_t>(n - 1)]->LeftAxis().SetTitle(schuss.Kanal(n).Einheit);
    const TKalibrierung* kal = FoHardware != nullptr ? &FoHardware->Kalibrierung : nullptr;
    Chart(ChWiderstand).LeftAxis().SetTitle(kal != nullptr ? kal->Eintrag("Transient.R").Einheit : "Ohm");
    Chart(ChEnergie).LeftAxis().SetTitle(kal != nullptr ? kal->Eintrag("Transient.E").Einheit : "mJ");
    for (auto* chart : FCharts)
        chart->BottomAxis().SetTitle("ms");

    const std::string prefix = vxlib::IntToStrZero(schuss.SchussNr, 4);
    const std::array<const char*, 4> endung {"_P1", "_P2", "_U", "_I"};
    for (int n = 1; n <= 4; ++n) {
        const TSchussKanal& k = schuss.Kanal(n);
        const std::size_t count = k.Count();
        if (!k.Aktiv || count == 0)
            continue;
        if (FoHardware != nullptr)
            FoHardware->LogLine(4, "Plot " + std::to_string(n));
        platform::TCurveSeries& s = FCharts[static_cast<std::size_t>(n - 1)]->AddSeries(
            prefix + endung[static_cast<std::size_t>(n - 1)], n == 2 ? QColor(Qt::blue) : QColor(Qt::red));
        std::vector<double> x(k.Zeit.begin(), k.Zeit.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<double> y(k.Wert.begin(), k.Wert.begin() + static_cast<std::ptrdiff_t>(count));
        s.SetData(x, y);
    }
    platform::TCurveSeries& r = Chart(ChWiderstand).AddSeries(prefix + "_R", QColor(Qt::red));
    platform::TCurveSeries& e = Chart(ChEnergie).AddSeries(prefix + "_E", QColor(Qt::red));
    if (re && BerechneREKurven(schuss)) {
        if (FoHardware != nullptr)
            FoHardware->LogLine(4, "Plot E + R");
        const std::size_t n = schuss.CountRE();
        std::vector<double> t(schuss.ZeitRE.begin(), schuss.ZeitRE.begin() + static_cast<std::ptrdiff_t>(n));
        r.SetData(t, std::vector<double>(schuss.Widerstand.begin(), schuss.Widerstand.begin() + static_cast<std::ptrdiff_t>(n)));
        e.SetData(t, std::vector<double>(schuss.Energie.begin(), schuss.Energie.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    try {
        for (auto* chart : FCharts)
            chart->Redraw();
        schuss.R_vorher = RVorher;
        schuss.R_Nachher = RNachher;
        if (FDaten.EvaluateMerkmale) {
            bool geaendert = false;
            // The shot on screen is PruefSchuss; another one is lent for the evaluation. Its
            // values are only shown: it is not stored yet, and its number may be a stored shot's.
            const TSchussPtr ptr = &schuss == PruefSchuss.get() ? PruefSchuss : TSchussPtr(TSchussPtr {}, &schuss);
            FDaten.EvaluateMerkmale(ptr, geaendert, TMerkmalAusgabe::NurAnzeige);
        }
        ZeigeMerkmalWerte(true);
    } catch (const std::exception&) {
    }
}

// --- Accepting

bool TFRPruefen::ConfirmDiscardSchuss()
{
    if (!FUi->uebernehmenBtn->isVisible() || !FUi->uebernehmenBtn->isEnabled())
        return true;
    if (!vxlib::Achtung("Daten des letzten Schusses verwerfen?"))
        return false;
    FUi->uebernehmenBtn->setEnabled(false);
    // The next measurement is of the next igniter, before it is fired.
    if (ZGAktiv)
        SetRvorModus(true);
    if (FUi->checkloeschenbeischuss->isChecked())
        RemoveCurves();
    return true;
}

void TFRPruefen::AcceptSchuss()
{
    if (GeraetBeschaeftigt() || !PruefSchuss || FDaten.Auftraege == nullptr || !FDaten.StoreSchuss)
        return;
    const std::optional<std::int32_t> nr = LiesSchussNr(FUi->EdSchussnr->text().toStdString());
    if (!nr) {
        vxlib::MsgError("Ungültige Schussnummer (1 bis 9999)");
        return;
    }
    std::string kennung = platform::Trim(FUi->EdKennung->text().toStdString());
    if (kennung.empty() && FUi->ch_use_Kennung->isChecked()) {
        std::string eingabe = std::to_string(*nr);
        if (!vxlib::Eingabe("Sie müssen eine Schuss-ID eingeben!", eingabe))
            return;
        FUi->EdKennung->setText(Q(eingabe));
    }
    kennung = FUi->EdKennung->text().toStdString();
    // What the ID field of the shot table holds: the shot stays to be stored with another ID.
    if (const std::string fehler = KennungFehler(kennung); !fehler.empty()) {
        vxlib::MsgError(fehler);
        FUi->EdKennung->setFocus();
        FUi->EdKennung->selectAll();
        return;
    }
    SetMemo({});
    SetAbbruch({});
    try {
        AktPakey = AuftragsGanzzahl("Pakey");
        const std::string ordner = vxlib::DataPath + "/" + vxlib::MakeIdentifier(AuftragsText("PruefauftragsID"));
        TSchuss& s = *PruefSchuss;
        // R_vorher is the resistance the shot was fired with (kept since it was recorded); the
        // resistance after firing may have been measured again since.
        s.R_Nachher = RNachher;
        s.Gezuendet = Gezuendet;
        s.Zeitpunkt = Schusszeit;
        s.Valid = true;
        s.SchussNr = *nr;
        s.Kennung = kennung;
        FUi->uebernehmenBtn->setEnabled(false);
        bool neu = false;
        bool abgelehnt = false;
        if (FDaten.StoreSchuss(ordner, AktPakey, s, false, neu, abgelehnt)) {
            // The shot is stored (its row counted in the order's): what follows cannot take that
            // back, and a failure of it says so.
            const TSchussPtr gespeichert = std::exchange(PruefSchuss, nullptr);
            FUi->EdSchussnr->setText(QString::number(static_cast<std::int64_t>(*nr) + 1));
            FUi->EdKennung->clear();
            if (FoHardware != nullptr)
                FoHardware->LogLine(4, "Schuss gespeichert");
            // Drawing only showed the values: the stored shot gets its value rows now, under its
            // number, ID and validity.
            std::string fehler;
            try {
                if (FDaten.EvaluateMerkmale) {
                    bool geaendert = false;
                    FDaten.EvaluateMerkmale(gespeichert, geaendert, TMerkmalAusgabe::Messwerte);
                }
            } catch (const std::exception& e) {
                fehler = e.what();
            }
            if (fehler.empty())
                vxlib::MsgInfo("Schussdaten gespeichert");
            else
                vxlib::MsgError("Schussdaten gespeichert<BR>Messwerte konnten nicht gespeichert werden: " + fehler);
        } else if (abgelehnt) {
            // The operator keeps the stored shot of that number: this one stays on the screen
            // to be stored under another number. The status line still told of the last store.
            MainStatusanzeige({});
            FUi->uebernehmenBtn->setEnabled(true);
            FUi->EdSchussnr->setFocus();
            FUi->EdSchussnr->selectAll();
            return;
        } else {
            vxlib::MsgError("Schussdaten konnten nicht gespeichert werden");
        }
    } catch (const std::exception& e) {
        vxlib::MsgError(std::string("Schussdaten konnten nicht gespeichert werden<BR>") + e.what());
    }
    // A store that failed (a full volume, say) keeps the fired shot on the screen, with its
    // values in the grid and the resistance it was fired with: once the cause is gone the
    // operator stores it again, for the igniter cannot be fired twice. Until then "messen"
    // measures after firing only.
    FUi->uebernehmenBtn->setEnabled(PruefSchuss != nullptr);
    if (ZGAktiv) {
        SetRvorModus(!SchussWartet());
        FUi->zuendenBtn->setEnabled(true);
        FUi->RMessenBtn->setEnabled(true);
        FUi->AufzeichnenBtn->setEnabled(false);
    } else {
        FUi->zuendenBtn->setEnabled(false);
        FUi->RMessenBtn->setEnabled(false);
        FUi->AufzeichnenBtn->setEnabled(true);
    }
    ZeigeMerkmalWerte(PruefSchuss != nullptr);
}

bool TFRPruefen::SchussWartet() const { return PruefSchuss != nullptr && FUi->uebernehmenBtn->isEnabled(); }

void TFRPruefen::auswertenBtnClick()
{
    // The screen is not left while a shot is being fired.
    if (FDaten.Auftraege == nullptr || AktPakey <= 0 || MussBleiben())
        return;
    const std::string id = AuftragsText("PruefauftragsID");
    if (!ConfirmDiscardSchuss() || !AuftragSpeichern())
        return;
    MainLeaveframe();
    if (FDaten.AuswertungOeffnen)
        FDaten.AuswertungOeffnen(id);
}

} // namespace prv
