#include "lib/VXLIB_Setup.h"

#include "lib/VXLIB_FormDesigner.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Inspector.h"
#include "lib/VXLIB_InspectorProps.h"
#include "lib/VXLIB_SetupMarks.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "support/FullVolume.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <optional>

using namespace vxlib;
using testsupport::Prompts;

namespace {

// The test-order editor as far as the form tools see it.
struct TOrderForm {
    QDialog Form;
    QLineEdit* Order = new QLineEdit(&Form);
    QLineEdit* Customer = new QLineEdit(&Form);
    QLineEdit* Secret = new QLineEdit(&Form);
    QLabel* Title = new QLabel("Auftrag", &Form);
    QTableWidget* Grid = new QTableWidget(2, 3, &Form);

    TOrderForm()
    {
        Form.setObjectName("FoAuftrag");
        Form.setGeometry(50, 60, 500, 400);
        Order->setObjectName("EdAuftrag");
        Order->setGeometry(10, 10, 120, 22);
        Customer->setObjectName("EdKunde");
        Customer->setGeometry(10, 40, 120, 22);
        Secret->setObjectName("EdGeheim");
        Secret->setGeometry(10, 70, 120, 22);
        SetComponentTag(Secret, -1);
        Title->setObjectName("LbTitel");
        Title->setGeometry(200, 10, 100, 20);
        Grid->setObjectName("GrWerte");
        Grid->setGeometry(10, 120, 400, 200);
        for (int i = 0; i < 3; ++i)
            Grid->setColumnWidth(i, 50);
    }
};

// A data grid: a named widget around a view of a model.
struct TDataGrid {
    QStandardItemModel Model { 3, 4 };
    QWidget* Grid;
    QTableView* View;

    explicit TDataGrid(QWidget& form)
        : Grid(new QWidget(&form))
        , View(new QTableView(Grid))
    {
        Grid->setObjectName("GrDaten");
        View->setModel(&Model);
    }
};

// A form whose controls stand in layouts: a grid with labels and edits, and a row of its own
// nested in it.
struct TLaidOutForm {
    QDialog Form;
    QLabel* LbAuftrag = new QLabel("Auftrag", &Form);
    QLineEdit* EdAuftrag = new QLineEdit(&Form);
    QLabel* LbKunde = new QLabel("Kunde", &Form);
    QLineEdit* EdKunde = new QLineEdit(&Form);
    QLineEdit* EdLos = new QLineEdit(&Form);
    QPushButton* BtnLos = new QPushButton("...", &Form);

    explicit TLaidOutForm(QSize size = { 400, 200 })
    {
        Form.setObjectName("FoLayout");
        for (QWidget* w : Controls())
            w->setObjectName(w == LbAuftrag ? "LbAuftrag" : w == EdAuftrag ? "EdAuftrag" : w == LbKunde ? "LbKunde"
                    : w == EdKunde ? "EdKunde" : w == EdLos ? "EdLos" : "BtnLos");
        auto* grid = new QGridLayout(&Form);
        grid->addWidget(LbAuftrag, 0, 0);
        grid->addWidget(EdAuftrag, 0, 1);
        grid->addWidget(LbKunde, 1, 0);
        grid->addWidget(EdKunde, 1, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(EdLos);
        row->addWidget(BtnLos);
        grid->addLayout(row, 2, 1);
        grid->setRowStretch(3, 1);
        Form.resize(size);
    }
    std::vector<QWidget*> Controls() const { return { LbAuftrag, EdAuftrag, LbKunde, EdKunde, EdLos, BtnLos }; }
    // Laid out anew at the form's size.
    void Relayout() { Form.layout()->activate(); }
    // Resized and laid out: the placed controls stand where they were put, the controls with
    // those indexes where the layout puts them in a form nobody customised.
    void ExpectAfterResize(QSize size, const std::vector<std::pair<QWidget*, QRect>>& placed, std::vector<int> laidOut)
    {
        SCOPED_TRACE(size.width());
        Form.resize(size);
        Relayout();
        for (const auto& [control, place] : placed)
            EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
        const std::vector<QRect> places = Reference(size);
        for (int i : laidOut)
            EXPECT_EQ(Controls()[i]->geometry(), places[i]) << Controls()[i]->objectName().toStdString();
    }
    // Where the layout puts the controls of a form of that size that nobody customised.
    static std::vector<QRect> Reference(QSize size)
    {
        TLaidOutForm plain(size);
        plain.Relayout();
        std::vector<QRect> places;
        for (QWidget* w : plain.Controls())
            places.push_back(w->geometry());
        return places;
    }
};

class FormSetupTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        WriteSettings("[PROGRAMM]\r\nUseFormDesigner=true\r\n[PROPERTIES]\r\nProperty1=width\r\nProperty3=Color\r\nProperty4=Left\r\nProperty5=Top\r\n");
        ASSERT_TRUE(Start());
        RightsList().Add("Admin=1");
        InitFormSetup();
        ASSERT_TRUE(UseFormDesignerSwitch);
    }

    void TearDown() override
    {
        DoneFormSetup();
        libtest::TStartupTest::TearDown();
    }

    // Through the window system, as the operator's mouse: a modal window blocks the others.
    static QPoint InWindow(QWidget* w) { return w->mapTo(w->window(), w->rect().center()); }
    static void Click(QWidget* w) { QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w)); }
    // From the control's centre, or from `from` inside it.
    static void Drag(QWidget* control, QPoint by, std::optional<QPoint> from = {})
    {
        QWindow* window = control->window()->windowHandle();
        const QPoint at = from ? control->mapTo(control->window(), *from) : InWindow(control);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + by);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + by);
    }
    static QPushButton* Button(const char* name) { return SetupWindow->findChild<QPushButton*>(name); }
    // Types text into a row of the inspector showing the picker's entry, as the operator does
    // (the first key opens the editor), and leaves it with Enter.
    static void TypeInInspector(const char* entry, const char* row, const QString& text)
    {
        TVXObjectInspector* inspector = SetupWindow->Inspector();
        SetupWindow->Picker()->setCurrentIndex(SetupWindow->Picker()->findText(entry));
        inspector->setCurrentRow(inspector->FindRow(row));
        for (QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(inspector->Editor()->isVisible() ? static_cast<QWidget*>(inspector->Editor()) : inspector, &key);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(inspector->Editor(), &enter);
    }

    std::string FormsIni() const { return platform::Cp1252ToUtf8(testsupport::ReadFileBytes(FormsIniFileName())); }
    void WriteFormsIni(const std::string& text)
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(FormsIniFileName(), platform::Utf8ToCp1252(text)));
    }
};

TEST_F(FormSetupTest, NothingWithoutTheSwitchNoMenuWithoutTheRight)
{
    WriteFormsIni("[FoAuftrag]\r\nEDAUFTRAG_Left=77\r\n");
    UseFormDesignerSwitch = false;
    TOrderForm off;
    AttachFormSetup(&off.Form);
    EXPECT_EQ(off.Order->x(), 10);
    EXPECT_EQ(off.Form.findChild<QMenu*>("FormSetupMenu"), nullptr);

    UseFormDesignerSwitch = true;
    RightsList().Clear();
    TOrderForm user;
    AttachFormSetup(&user.Form);
    EXPECT_EQ(user.Order->x(), 77);
    EXPECT_EQ(user.Form.findChild<QMenu*>("FormSetupMenu"), nullptr);
}

// Customise, move a control, OK: the form's own properties and the moved control's are stored,
// and the next form of that name comes up so.
TEST_F(FormSetupTest, CustomisedFormRoundTripsThroughFormsIni)
{
    WriteFormsIni("[FoAnders]\r\nEDX_Left=5\r\n");
    auto form = std::make_unique<TOrderForm>();
    AttachFormSetup(&form->Form);
    auto* menu = form->Form.findChild<QMenu*>("FormSetupMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Formular anpassen");
    menu->actions()[0]->trigger();

    ASSERT_NE(SetupWindow, nullptr);
    EXPECT_TRUE(SetupWindow->isVisible());
    EXPECT_EQ(SetupWindow->windowTitle(), "Options");
    ASSERT_NE(ActiveFormDesigner, nullptr);
    EXPECT_TRUE(ActiveFormDesigner->Active());
    const std::vector<std::string> configured = ConfiguredPropertyNames();
    EXPECT_EQ(configured, (std::vector<std::string> { "width", "Color", "Left", "Top", "Height" }));
    QComboBox* picker = SetupWindow->Picker();
    EXPECT_EQ(picker->itemText(0).toStdString(), "FoAuftrag   (QDialog)");
    EXPECT_GT(picker->findText("EdAuftrag   (QLineEdit)"), 0);
    EXPECT_EQ(picker->findText("EdGeheim   (QLineEdit)"), -1);
    EXPECT_GE(SetupWindow->Inspector()->FindRow("Left"), 0);
    EXPECT_EQ(SetupWindow->Inspector()->FindRow("cursor"), -1);

    // The operator moves the order field and widens a column, then OK.
    form->Order->move(33, 44);
    MarkComponentChanged(form->Order);
    form->Form.resize(510, 410);
    SetupWindow->accept();
    EXPECT_EQ(ActiveFormDesigner, nullptr);
    const std::string ini = FormsIni();
    for (const char* line : { "[FoAnders]\r\nEDX_Left=5\r\n", "FOAUFTRAG_Width=510\r\n", "FOAUFTRAG_Height=410\r\n",
             "EDAUFTRAG_Left=33\r\n", "EDAUFTRAG_Top=44\r\n", "EDAUFTRAG_Color=", "GrWerte=50,50,50\r\n" })
        EXPECT_NE(ini.find(line), std::string::npos) << line << " not in\n" << ini;
    EXPECT_EQ(ini.find("EDKUNDE_"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("EDGEHEIM_"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("FOAUFTRAG_Visible"), std::string::npos) << ini;

    form = std::make_unique<TOrderForm>();
    AttachFormSetup(&form->Form);
    EXPECT_EQ(form->Order->pos(), QPoint(33, 44));
    EXPECT_EQ(form->Form.size(), QSize(510, 410));
    // Loaded once in a form's life.
    form->Order->move(1, 1);
    LoadFormSettings(&form->Form);
    EXPECT_EQ(form->Order->pos(), QPoint(1, 1));
}

// A name the settings file cannot take (no write permission) is not configured, and says so.
TEST_F(FormSetupTest, AddingAPropertyAnswersWhetherTheSettingsTookIt)
{
    const auto configured = [] {
        const std::vector<std::string> names = ConfiguredPropertyNames();
        return std::count(names.begin(), names.end(), "Visible");
    };
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0);
    EXPECT_FALSE(AddConfiguredProperty("Visible"));
    EXPECT_EQ(configured(), 0);
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0);
    EXPECT_TRUE(AddConfiguredProperty("Visible"));
    EXPECT_FALSE(AddConfiguredProperty("visible"));
    EXPECT_EQ(configured(), 1);
}

// A settings file that takes no new property name: customising says which of the sizes and
// places are not stored, the inspector says so of a property it changes, and what they did
// not say is stored.
TEST_F(FormSetupTest, PropertiesTheSettingsFileDoesNotTakeAreSaidNotStored)
{
    const std::string notWritten = "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>";
    TOrderForm form;
    AttachFormSetup(&form.Form);
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0);
    Prompts().ExpectNote(notWritten + "Die Eigenschaft Height wird nicht gespeichert.");
    CustomiseForm(&form.Form);
    Prompts().VerifyAndClear();
    ASSERT_TRUE(SetupWindow->isVisible());

    form.Customer->setGeometry(15, 45, 130, 60); // sized with the mouse
    MarkComponentChanged(form.Customer);
    TVXObjectInspector* inspector = SetupWindow->Inspector();
    inspector->ChooseFont = [](QFont& font) {
        font.setPointSize(font.pointSize() + 4);
        return true;
    };
    SetupWindow->Picker()->setCurrentIndex(SetupWindow->Picker()->findText("EdKunde   (QLineEdit)"));
    inspector->setCurrentRow(inspector->FindRow("font"));
    ASSERT_TRUE(inspector->FontButton()->isVisible());
    Prompts().ExpectNote(notWritten + "Die Eigenschaft font wird nicht gespeichert.");
    inspector->FontButton()->click();
    Prompts().VerifyAndClear();

    SetupWindow->accept();
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0);
    const std::string ini = FormsIni();
    EXPECT_NE(ini.find("EDKUNDE_Left=15\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("EDKUNDE_Width=130\r\n"), std::string::npos) << ini;
}

TEST_F(FormSetupTest, CancelPutsTheFormBack)
{
    TOrderForm form;
    AttachFormSetup(&form.Form);
    CustomiseForm(&form.Form);
    EXPECT_TRUE(platform::FileExists(TempFormsIniFileName()));
    form.Customer->setGeometry(99, 98, 50, 30);
    form.Grid->setColumnWidth(1, 120);
    form.Title->move(300, 300);
    SetupWindow->reject();
    EXPECT_EQ(form.Customer->geometry(), QRect(10, 40, 120, 22));
    EXPECT_EQ(form.Grid->columnWidth(1), 50);
    EXPECT_EQ(form.Title->pos(), QPoint(200, 10));
    EXPECT_FALSE(platform::FileExists(FormsIniFileName())); // nothing saved
}

// A colour given in the inspector to a control and to the form itself, a property nobody had
// configured before: "Abbrechen" takes both back, and no later save stores them.
TEST_F(FormSetupTest, CancelTakesBackWhatTheInspectorChanged)
{
    ASSERT_TRUE(IniWriteString("PROPERTIES", "Property3", "Height"));
    TOrderForm form;
    AttachFormSetup(&form.Form);
    const auto colour = [](QWidget* w) { return w->palette().color(w->backgroundRole()); };
    const QColor red(255, 0, 0);
    const QColor formColour = colour(&form.Form);
    const QColor customerColour = colour(form.Customer);
    ASSERT_NE(formColour, red);
    ASSERT_NE(customerColour, red);
    CustomiseForm(&form.Form);
    TVXObjectInspector* inspector = SetupWindow->Inspector();
    inspector->ChooseColor = [&](QColor& chosen) {
        chosen = red;
        return true;
    };
    for (const char* entry : { "EdKunde   (QLineEdit)", "FoAuftrag   (QDialog)" }) {
        SetupWindow->Picker()->setCurrentIndex(SetupWindow->Picker()->findText(entry));
        inspector->setCurrentRow(inspector->FindRow("Color"));
        ASSERT_TRUE(inspector->ColorButton()->isVisible()) << entry;
        inspector->ColorButton()->click();
    }
    ASSERT_EQ(colour(form.Customer), red);
    ASSERT_EQ(colour(&form.Form), red);
    SetupWindow->reject();
    EXPECT_EQ(colour(form.Customer), customerColour);
    EXPECT_EQ(colour(&form.Form), formColour);

    SaveFormSettings(&form.Form); // "Formulareinstellungen speichern"
    EXPECT_EQ(FormsIni().find("EDKUNDE_"), std::string::npos) << FormsIni();
    TOrderForm next;
    AttachFormSetup(&next.Form);
    EXPECT_NE(colour(&next.Form), red);
}

// "Abbrechen" puts back a text the inspector changed whatever it held before, also one the
// snapshot file cannot hold (a line break, a character without its code).
TEST_F(FormSetupTest, CancelPutsBackTextsTheSnapshotFileCannotHold)
{
    for (const char* before : { "QLabel { color: red; }", "QLabel {\n color: red; }", "QLabel { color: red; } /* \u2192 */" }) {
        SCOPED_TRACE(before);
        TOrderForm form;
        form.Title->setStyleSheet(QString::fromUtf8(before));
        AttachFormSetup(&form.Form);
        CustomiseForm(&form.Form);
        TypeInInspector("LbTitel   (QLabel)", "styleSheet", QStringLiteral("x"));
        ASSERT_EQ(form.Title->styleSheet(), QStringLiteral("x"));
        SetupWindow->reject();
        EXPECT_EQ(form.Title->styleSheet(), QString::fromUtf8(before));
        EXPECT_FALSE(IsMarkedChanged(form.Title));
    }
}

// OK stores what the file can carry and says which value it cannot, instead of dropping it
// unseen.
TEST_F(FormSetupTest, OkSaysWhichValueTheFileCannotCarry)
{
    TOrderForm form;
    AttachFormSetup(&form.Form);
    CustomiseForm(&form.Form);
    form.Title->move(220, 12);
    MarkComponentChanged(form.Title);
    TypeInInspector("LbTitel   (QLabel)", "styleSheet", QString(QChar(0x2192)));
    ASSERT_EQ(form.Title->styleSheet(), QString(QChar(0x2192)));
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Die Eigenschaft LbTitel.styleSheet wird nicht gespeichert: ihr Wert enthält einen Zeilenumbruch oder ein "
        "Zeichen ohne ANSI-Code.");
    SetupWindow->accept();
    const std::string ini = FormsIni();
    EXPECT_NE(ini.find("LBTITEL_Left=220\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("LBTITEL_styleSheet"), std::string::npos) << ini;
}

// The marks go only with a write that succeeded: the save after an OK that could not write
// stores the moved control.
TEST_F(FormSetupTest, AFailedWriteKeepsTheMarksForTheNextSave)
{
    TOrderForm form;
    AttachFormSetup(&form.Form);
    CustomiseForm(&form.Form);
    form.Customer->move(77, 78);
    MarkComponentChanged(form.Customer);
    {
        testsupport::TFullVolume full(0);
        Prompts().ExpectContaining(
            platform::TPromptKind::ErrorMessage, "Formulareinstellungen lassen sich nicht speichern");
        SetupWindow->accept();
    }
    EXPECT_FALSE(platform::FileExists(FormsIniFileName()));
    EXPECT_TRUE(IsMarkedChanged(form.Customer));
    SaveFormSettings(&form.Form);
    EXPECT_NE(FormsIni().find("EDKUNDE_Left=77\r\n"), std::string::npos) << FormsIni();
    EXPECT_FALSE(IsMarkedChanged(form.Customer));
}

// A grid marked before customising began stays marked through the session: OK stores it, and
// after "Abbrechen" the next save does; the session's own marks go with "Abbrechen".
TEST_F(FormSetupTest, MarksFromBeforeTheSessionOutliveIt)
{
    for (bool ok : { true, false }) {
        SCOPED_TRACE(ok);
        platform::DeleteFile(FormsIniFileName());
        TOrderForm form;
        TDataGrid data(form.Form);
        AttachFormSetup(&form.Form);
        data.View->horizontalHeader()->resizeSection(1, 150);
        ASSERT_TRUE(IsMarkedChanged(data.Grid));
        CustomiseForm(&form.Form);
        form.Customer->move(77, 78);
        MarkComponentChanged(form.Customer);
        if (ok) {
            SetupWindow->accept();
        } else {
            SetupWindow->reject();
            EXPECT_TRUE(IsMarkedChanged(data.Grid));
            EXPECT_FALSE(IsMarkedChanged(form.Customer));
            SaveFormSettings(&form.Form);
        }
        const std::string ini = FormsIni();
        EXPECT_NE(ini.find("GRDATEN_Width="), std::string::npos) << ini;
        EXPECT_EQ(ini.find("EDKUNDE_") == std::string::npos, !ok) << ini;
    }
}

// Missing and nonsense values leave the control as it is; the others are taken; other forms'
// sections survive a save.
TEST_F(FormSetupTest, NonsenseInFormsIniFallsBackToTheFormsOwnValues)
{
    WriteFormsIni("[FoAnders]\r\nEDX_Left=5\r\n"
                  "[FoAuftrag]\r\nEDAUFTRAG_Left=abc\r\nEDAUFTRAG_Width=99999999\r\nEDAUFTRAG_Top=\r\n"
                  "EDKUNDE_Top=15\r\nEDKUNDE_Color=grün\r\nLBTITEL_Left=-3\r\nFOAUFTRAG_Height=-20\r\n"
                  "LBTITEL_Color=33554687\r\nGrWerte=10,x,30\r\nkein Gleichheitszeichen\r\n");
    TOrderForm form;
    const QColor titleColour = form.Title->palette().color(form.Title->backgroundRole());
    ASSERT_NE(titleColour, QColor(255, 0, 0));
    AttachFormSetup(&form.Form);
    EXPECT_EQ(form.Title->palette().color(form.Title->backgroundRole()), titleColour); // not cut to red
    EXPECT_EQ(form.Order->geometry(), QRect(10, 10, 120, 22));
    EXPECT_EQ(form.Customer->y(), 15);
    EXPECT_EQ(form.Title->x(), -3);
    EXPECT_EQ(form.Form.height(), 400);
    EXPECT_EQ(form.Grid->columnWidth(0), 50);

    SaveFormSettings(&form.Form);
    const std::string ini = FormsIni();
    EXPECT_NE(ini.find("[FoAnders]\r\nEDX_Left=5\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FOAUFTRAG_Width=500\r\n"), std::string::npos) << ini;
}

// A Forms.ini that cannot be read is reported, and never replaced.
TEST_F(FormSetupTest, UnreadableFormsIniIsReportedAndKept)
{
    ASSERT_TRUE(platform::ForceDirectories(FormsIniFileName()));
    TOrderForm form;
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "Formulareinstellungen lassen sich nicht lesen");
    AttachFormSetup(&form.Form);
    EXPECT_EQ(form.Order->x(), 10);
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "Formulareinstellungen lassen sich nicht lesen");
    SaveFormSettings(&form.Form);
    EXPECT_TRUE(platform::DirectoryExists(FormsIniFileName()));
}

// A form that brings its own menu keeps it; its two items are routed to the form tools.
TEST_F(FormSetupTest, OwnMenuIsKeptAndRouted)
{
    TOrderForm form;
    auto* menu = new QMenu(&form.Form);
    menu->setObjectName("FormSetupMenu");
    menu->addAction("Anpassen")->setObjectName("Formularanpassen");
    menu->addAction("Sichern")->setObjectName("EinstellungenSpeichern");
    AttachFormSetup(&form.Form);
    EXPECT_EQ(form.Form.findChildren<QMenu*>().size(), 1);
    form.Order->move(70, 71);
    MarkComponentChanged(form.Order);
    menu->actions()[1]->trigger();
    EXPECT_NE(FormsIni().find("EDAUFTRAG_Left=70\r\n"), std::string::npos);
    menu->actions()[0]->trigger();
    EXPECT_TRUE(SetupWindow->isVisible());
    SetupWindow->reject();
}

// A data grid (a named widget around a view) is marked changed when its columns change, until
// the form detaches.
TEST_F(FormSetupTest, GridChangesMarkTheGridUntilDetached)
{
    TOrderForm form;
    TDataGrid data(form.Form);
    AttachFormSetup(&form.Form);
    EXPECT_FALSE(IsMarkedChanged(data.Grid));
    data.View->horizontalHeader()->resizeSection(1, 150);
    EXPECT_TRUE(IsMarkedChanged(data.Grid));
    ClearChangedMark(data.Grid);
    DetachFormSetup(&form.Form);
    data.View->horizontalHeader()->resizeSection(2, 150);
    EXPECT_FALSE(IsMarkedChanged(data.Grid));
}

// The order editor is modal: the setup window beside it still takes the operator's clicks,
// the designer moves the form's controls meanwhile, OK stores and "Abbrechen" puts back.
TEST_F(FormSetupTest, SetupWindowServesAModalForm)
{
    TOrderForm form;
    AttachFormSetup(&form.Form);
    QTimer::singleShot(0, &form.Form, [&] {
        CustomiseForm(&form.Form);
        Drag(form.Customer, { 30, 20 });
        EXPECT_EQ(form.Customer->pos(), QPoint(40, 60));
        Click(Button("OKBtn"));
        EXPECT_FALSE(SetupWindow->isVisible());
        EXPECT_EQ(ActiveFormDesigner, nullptr);

        CustomiseForm(&form.Form);
        Drag(form.Order, { 5, 7 });
        EXPECT_EQ(form.Order->pos(), QPoint(15, 17));
        Click(Button("ESCBtn"));
        EXPECT_FALSE(SetupWindow->isVisible());
        form.Form.reject();
    });
    form.Form.exec();
    EXPECT_NE(FormsIni().find("EDKUNDE_Left=40\r\nEDKUNDE_Top=60\r\n"), std::string::npos) << FormsIni();
    EXPECT_EQ(form.Order->pos(), QPoint(10, 10));
}

// Controls in layouts: the two the operator moved and sized while customising stand where he
// put them when the form is resized, after OK and at the next opening; a label dropped
// elsewhere too. The others keep their layout, also one whose colour alone was changed (no
// place is stored for it).
TEST_F(FormSetupTest, PlacedControlsOfALaidOutFormStayWherePut)
{
    QRect kunde, los, label;
    {
        TLaidOutForm form;
        AttachFormSetup(&form.Form);
        form.Form.show();
        CustomiseForm(&form.Form);
        Drag(form.EdKunde, { -40, 60 }); // below the others
        Drag(form.BtnLos, { -30, 12 }, QPoint(2, form.BtnLos->height() - 2)); // bottom-left corner
        const QPoint drop = form.LbAuftrag->geometry().topLeft() + QPoint(5, 120);
        QWindow* window = form.Form.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, InWindow(form.LbAuftrag));
        QTest::mouseRelease(window, Qt::LeftButton, {}, drop);
        EXPECT_EQ(form.LbAuftrag->pos(), drop);
        WriteProperty(form.EdAuftrag, *FindPublishedProperty(form.EdAuftrag, "Color"), QColor(Qt::yellow));
        MarkComponentChanged(form.EdAuftrag);
        kunde = form.EdKunde->geometry();
        los = form.BtnLos->geometry();
        label = form.LbAuftrag->geometry();
        const std::vector<QRect> before = TLaidOutForm::Reference(form.Form.size());
        EXPECT_EQ(kunde, before[3].translated(-40, 60));
        EXPECT_EQ(los, before[5].adjusted(-30, 0, 0, 12));

        form.ExpectAfterResize({ 600, 300 }, { { form.EdKunde, kunde }, { form.BtnLos, los }, { form.LbAuftrag, label } },
            { 1, 2, 4 });
        SetupWindow->accept();
    }
    const std::string ini = FormsIni();
    for (const std::string& line : { "EDKUNDE_Left=" + std::to_string(kunde.x()) + "\r\n",
             "BTNLOS_Width=" + std::to_string(los.width()) + "\r\n", "LBAUFTRAG_Top=" + std::to_string(label.y()) + "\r\n",
             std::string("EDAUFTRAG_Color=") })
        EXPECT_NE(ini.find(line), std::string::npos) << line << " not in\n" << ini;
    for (const char* none : { "EDAUFTRAG_Left", "EDAUFTRAG_Width", "LBKUNDE_", "EDLOS_" })
        EXPECT_EQ(ini.find(none), std::string::npos) << none << " in\n" << ini;

    // Opened again (settings restored before it is shown, as a form does), then resized.
    TLaidOutForm again;
    AttachFormSetup(&again.Form);
    again.Form.show();
    EXPECT_EQ(again.Form.size(), QSize(600, 300));
    for (QSize size : { QSize(600, 300), QSize(450, 350) })
        again.ExpectAfterResize(size, { { again.EdKunde, kunde }, { again.BtnLos, los }, { again.LbAuftrag, label } },
            { 1, 2, 4 });
}

// A check box or a label that leaves its layout keeps only the size its content needs, where its
// alignment puts the content: the rest of the room its layout stretched it to would lie over
// the controls it is moved onto and take their clicks ("zurück" under the moved check box).
TEST_F(FormSetupTest, AMovedCheckBoxOrLabelCoversNoMoreThanItShows)
{
    for (const bool label : {false, true}) {
        SCOPED_TRACE(label);
        QDialog form;
        form.setObjectName(label ? "FoTitel" : "FoHaken"); // each its own section of Forms.ini
        auto* grid = new QGridLayout(&form);
        auto* edit = new QLineEdit(&form);
        QWidget* control = label ? static_cast<QWidget*>(new QLabel("Titel", &form)) : new QCheckBox("Kennung", &form);
        if (label)
            static_cast<QLabel*>(control)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* zurueck = new QPushButton("zurück", &form);
        edit->setObjectName("EdLang");
        control->setObjectName("Haken");
        zurueck->setObjectName("BtnZurueck");
        grid->addWidget(edit, 0, 0);
        grid->addWidget(control, 1, 0);
        grid->addWidget(zurueck, 2, 0);
        form.resize(400, 200);
        AttachFormSetup(&form);
        form.show();
        grid->activate();
        const QRect gestreckt = control->geometry();
        const QSize noetig = control->sizeHint();
        ASSERT_GT(gestreckt.width(), noetig.width() + 100);
        // Where it stands once out of its layout: the size it needs, where its content stands.
        const QPoint inhalt(label ? gestreckt.right() + 1 - noetig.width() : gestreckt.left(),
            gestreckt.top() + (gestreckt.height() - noetig.height()) / 2);
        EXPECT_EQ(FreePlace(control), QRect(inhalt, noetig));

        CustomiseForm(&form);
        const QPoint ziel = zurueck->pos();
        if (label) {
            QWindow* window = form.windowHandle();
            QTest::mousePress(window, Qt::LeftButton, {}, InWindow(control));
            QTest::mouseRelease(window, Qt::LeftButton, {}, ziel);
        } else {
            Drag(control, ziel - FreePlace(control).topLeft());
        }
        EXPECT_EQ(control->geometry(), QRect(ziel, noetig));
        SetupWindow->accept();

        int geklickt = 0;
        QObject::connect(zurueck, &QPushButton::clicked, [&] { ++geklickt; });
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
            zurueck->mapTo(&form, QPoint(zurueck->width() - 20, zurueck->height() / 2)));
        EXPECT_EQ(geklickt, 1) << "the moved control takes the click";
        DetachFormSetup(&form);
    }
}

// "Abbrechen" puts a control placed while customising back into its layout, and one placed in
// an earlier session back where that put it.
TEST_F(FormSetupTest, CancelReturnsPlacedControlsToTheirLayout)
{
    AddConfiguredProperty("Height"); // as an earlier customising left it
    WriteFormsIni("[FoLayout]\r\nEDKUNDE_Left=200\r\nEDKUNDE_Top=150\r\nEDKUNDE_Width=80\r\nEDKUNDE_Height=30\r\n");
    TLaidOutForm form;
    AttachFormSetup(&form.Form);
    form.Form.show();
    const QRect stored(200, 150, 80, 30);
    EXPECT_EQ(form.EdKunde->geometry(), stored);
    CustomiseForm(&form.Form);
    Drag(form.EdKunde, { 10, 10 });
    Drag(form.EdAuftrag, { 5, 35 });
    Drag(form.EdLos, { 0, 8 }, QPoint(10, form.EdLos->height() - 2));
    const std::vector<QRect> places = TLaidOutForm::Reference(form.Form.size());
    SetupWindow->reject();
    EXPECT_EQ(form.EdAuftrag->geometry(), places[1]); // at once, not at the next resize
    for (QSize size : { QSize(400, 200), QSize(700, 260) })
        form.ExpectAfterResize(size, { { form.EdKunde, stored } }, { 1, 4, 5 });
}

// "Formular anpassen" given again while the form is customised goes on with the session: OK
// then stores what was moved before, and "Abbrechen" puts it back (into its layout). Customising
// another form meanwhile first ends the form's session as OK does.
TEST_F(FormSetupTest, CustomisingAgainKeepsTheSession)
{
    enum TAgain { SameThenOk, SameThenCancel, OtherForm };
    for (TAgain again : { SameThenOk, SameThenCancel, OtherForm }) {
        SCOPED_TRACE(again);
        platform::DeleteFile(FormsIniFileName());
        TLaidOutForm form;
        TOrderForm other;
        AttachFormSetup(&form.Form);
        AttachFormSetup(&other.Form);
        form.Form.show();
        other.Form.show();
        const std::vector<QRect> places = TLaidOutForm::Reference(form.Form.size());
        CustomiseForm(&form.Form);
        Drag(form.EdKunde, { -40, 60 });
        const QRect moved = form.EdKunde->geometry();
        ASSERT_EQ(moved, places[3].translated(-40, 60));
        ASSERT_TRUE(IsPlacedFreely(form.EdKunde));

        if (again == OtherForm) {
            CustomiseForm(&other.Form);
            EXPECT_EQ(SetupWindow->CustomisedForm, &other.Form);
            EXPECT_EQ(ActiveFormDesigner->parent(), &other.Form);
            EXPECT_NE(FormsIni().find("EDKUNDE_Left=" + std::to_string(moved.x()) + "\r\n"), std::string::npos)
                << FormsIni();
            EXPECT_EQ(form.EdKunde->geometry(), moved);
            // The other form's own session: "Abbrechen" puts its control back.
            Drag(other.Customer, { 30, 20 });
            SetupWindow->reject();
            EXPECT_EQ(other.Customer->pos(), QPoint(10, 40));
            continue;
        }
        form.Form.findChild<QMenu*>("FormSetupMenu")->actions()[0]->trigger();
        EXPECT_TRUE(SetupWindow->isVisible());
        EXPECT_TRUE(ActiveFormDesigner->Active());
        if (again == SameThenOk) {
            SetupWindow->accept();
            EXPECT_NE(FormsIni().find("EDKUNDE_Left=" + std::to_string(moved.x()) + "\r\n"), std::string::npos)
                << FormsIni();
        } else {
            SetupWindow->reject();
            EXPECT_FALSE(IsPlacedFreely(form.EdKunde));
            EXPECT_EQ(form.EdKunde->geometry(), places[3]);
            EXPECT_FALSE(platform::FileExists(FormsIniFileName()));
        }
    }
}

// The form's Left and Top are its frame's place, read and written alike: ending a session or
// saving leaves the form where it stands, however often, and the next form of that name opens
// there.
TEST_F(FormSetupTest, FormStaysWhereItStandsThroughSessionsAndSaves)
{
    auto form = std::make_unique<TOrderForm>();
    AttachFormSetup(&form->Form);
    form->Form.show();
    QApplication::processEvents();
    const QRect frame = form->Form.frameGeometry();
    const QRect client = form->Form.geometry();
    ASSERT_NE(frame.topLeft(), client.topLeft()); // a frame, as under any window system
    enum TEnd { Cancel, Ok, Save };
    for (TEnd end : { Cancel, Ok, Save, Cancel, Ok, Save }) {
        SCOPED_TRACE(end);
        if (end == Save) {
            SaveFormSettings(&form->Form);
        } else {
            CustomiseForm(&form->Form);
            end == Ok ? SetupWindow->accept() : SetupWindow->reject();
        }
        QApplication::processEvents();
        EXPECT_EQ(form->Form.frameGeometry(), frame);
        EXPECT_EQ(form->Form.geometry(), client);
    }
    EXPECT_NE(FormsIni().find("FOAUFTRAG_Left=" + std::to_string(frame.x()) + "\r\n"), std::string::npos) << FormsIni();

    form = std::make_unique<TOrderForm>();
    form->Form.move(300, 200);
    AttachFormSetup(&form->Form);
    form->Form.show();
    QApplication::processEvents();
    EXPECT_EQ(form->Form.frameGeometry(), frame);
}

// Nothing puts a control out of the mouse's reach: stored places and sizes far off the form
// (taken once the form is shown and laid out), a stored size of 0, the designer's mouse, a
// label dropped at the edge, a place typed into the inspector. The form stays on the screen.
TEST_F(FormSetupTest, ControlsStayOnTheFormAndTheFormOnTheScreen)
{
    AddConfiguredProperty("Height");
    WriteFormsIni("[FoAuftrag]\r\nEDAUFTRAG_Left=-5000\r\nEDAUFTRAG_Top=-40\r\nEDKUNDE_Left=9000\r\nEDKUNDE_Top=9999\r\n"
                  "LBTITEL_Width=0\r\nLBTITEL_Height=0\r\nGRWERTE_Width=9000\r\nFOAUFTRAG_Left=-9000\r\n"
                  "FOAUFTRAG_Top=9000\r\n");
    TOrderForm form;
    AttachFormSetup(&form.Form);
    form.Form.show();
    QApplication::processEvents();
    ASSERT_EQ(form.Form.size(), QSize(500, 400));
    const std::pair<QWidget*, QRect> loaded[] = { { form.Order, QRect(0, 0, 120, 22) },
        { form.Customer, QRect(380, 378, 120, 22) }, { form.Title, QRect(200, 10, 100, 20) },
        { form.Grid, QRect(0, 120, 500, 200) } };
    for (const auto& [control, place] : loaded)
        EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
    const QRect screen = form.Form.screen()->availableVirtualGeometry();
    EXPECT_TRUE(screen.contains(form.Form.frameGeometry())) << form.Form.frameGeometry().y();
    EXPECT_EQ(form.Form.frameGeometry().left(), screen.left());
    EXPECT_EQ(form.Form.frameGeometry().bottom(), screen.bottom());

    CustomiseForm(&form.Form);
    Drag(form.Customer, { -900, 900 });
    EXPECT_EQ(form.Customer->pos(), QPoint(0, 378));
    Drag(form.Order, { 900, 0 }, QPoint(form.Order->width() - 2, 10)); // its right edge
    EXPECT_EQ(form.Order->geometry(), QRect(0, 0, 500, 22));
    QWindow* window = form.Form.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, InWindow(form.Title));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(495, 395));
    EXPECT_EQ(form.Title->geometry(), QRect(400, 380, 100, 20));

    TVXObjectInspector* inspector = SetupWindow->Inspector();
    SetupWindow->Picker()->setCurrentIndex(SetupWindow->Picker()->findText("EdKunde   (QLineEdit)"));
    inspector->setCurrentRow(inspector->FindRow("Top"));
    for (QChar c : QString("-700")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(c == '-' ? static_cast<QWidget*>(inspector) : inspector->Editor(), &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(inspector->Editor(), &enter);
    EXPECT_EQ(form.Customer->pos(), QPoint(0, 0));
    SetupWindow->reject();
    for (const auto& [control, place] : loaded)
        EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
}

// The form goes while it is customised: closed (Escape, the close button) and then
// destroyed, destroyed while shown, or destroyed without ever being shown. Nothing crashes,
// nothing of it stays in the setup window, and the window's OK afterwards stores nothing.
TEST_F(FormSetupTest, FormThatGoesWhileCustomisedEndsTheCustomising)
{
    enum TWay { CloseThenDestroy, EscapeThenDestroy, DestroyShown, DestroyNeverShown };
    for (TWay way : { CloseThenDestroy, EscapeThenDestroy, DestroyShown, DestroyNeverShown }) {
        SCOPED_TRACE(way);
        auto form = std::make_unique<TOrderForm>();
        AttachFormSetup(&form->Form);
        if (way != DestroyNeverShown)
            form->Form.show();
        CustomiseForm(&form->Form);
        form->Customer->move(70, 80);
        MarkComponentChanged(form->Customer);
        if (way == CloseThenDestroy) {
            form->Form.close();
            QApplication::processEvents();
            EXPECT_FALSE(SetupWindow->isVisible()); // as "Abbrechen": the form is back
            EXPECT_EQ(form->Customer->pos(), QPoint(10, 40));
        } else if (way == EscapeThenDestroy) {
            QTest::keyClick(form->Form.windowHandle(), Qt::Key_Escape);
            EXPECT_FALSE(form->Form.isVisible());
        }
        form.reset();
        EXPECT_FALSE(SetupWindow->isVisible());
        EXPECT_EQ(ActiveFormDesigner, nullptr);
        EXPECT_EQ(SetupWindow->CustomisedForm, nullptr);
        EXPECT_EQ(SetupWindow->Inspector()->InspectedObject(), nullptr);
        EXPECT_EQ(SetupWindow->Picker()->count(), 0);
        SetupWindow->accept();
        QApplication::processEvents();
    }
    EXPECT_FALSE(platform::FileExists(FormsIniFileName()));
}

} // namespace
