#pragma once
// Run-time customisation of forms, kept per user profile. A form that takes part calls
// AttachFormSetup when it is created and DetachFormSetup when it closes. Attaching restores
// the form's saved properties for every user; an administrator also gets the form's context
// menu "FormSetupMenu" with "Formular anpassen" (the setup window "Options" beside the form:
// an object picker and the object inspector, and the form designer switched on so that
// controls move and size with the mouse) and "Formulareinstellungen speichern". OK stores the
// changed components' properties, "Abbrechen" puts the form back as it was. All of it only
// with the setting Programm.UseFormDesigner (default off), read by InitFormSetup.
//
// Components: the named widgets of the form (inner parts of composite widgets excluded) that
// take part, i.e. whose Tag is 0 or more (VXLIB_SetupMarks.h), menus excluded. Stored
// properties: those named in section "Properties" of the settings file (customising adds
// Width, Height, Left and Top; the inspector adds every property it changes), found on a
// component without regard to case; "Visible" is never stored for the form itself.
//
// Forms.ini (<profile folder>/Forms.ini, Windows-1252 INI): one section per form named after
// its object name; one key per property: the component's name in capitals, "_", the
// property's name ("EDAUFTRAG_Width=120"); the form's own properties under the form's name in
// capitals. Values: integers in decimal, numbers with ".", texts as they are, enumeration
// values and Booleans by name (True/False; reading also takes YES, Y, 1, JA and NO, N, 0,
// NEIN), sets as names joined by "|", colours by colour name or "$" and hex digits, fonts as
// Qt writes them. Each table widget of the form keeps its column widths under its name, as
// widths joined by ",". A value that does not read, or a size or position out of reason, is
// passed over: the component keeps what it has. The file is written at once, whole, and only
// when it could be read: a Forms.ini that cannot be read is reported and never replaced.
// The form's Left and Top are the place of its frame, its Width and Height the size of its
// client area, read and written alike. Stored places keep the mouse's reach: once the form is
// shown (and laid out), a control that got one lies wholly on its parent, and the form on the
// screen (VXLIB_FormDesigner.h, KeepInReach).
//
// A control that stands in a layout has its place from the layout: its Left, Top, Width and
// Height are stored only once the form tools placed it (moved or sized it with the mouse, or
// set one of them in the inspector), which takes it out of its layout (VXLIB_FormDesigner.h).
// A stored place takes it out again when the form is next opened, and it stands there also
// when the form is resized; the controls without one keep their layout.
//
// While a form is customised, the temporary Forms.ini in TempPath holds its state from
// before (every component's configured properties and those the inspector offers, and each
// table widget's column widths also as <grid>_colNN_width), from which "Abbrechen" restores
// what differs: also a property first configured during the session, and a control placed
// meanwhile that stood in its layout before goes back into it.
//
// Change marks go with a write of Forms.ini that succeeded: after a failed OK or save the next
// save still stores the marked components. "Abbrechen" takes back the marks of its session;
// those set before it began (a grid's columns changed) stay.
//
// "Formular anpassen" given again while the form is customised goes on with that session (its
// snapshot and marks stay); given on another form, it ends the session of the form customised
// so far as OK does, then begins the new one.
//
// The setup window stands over the form it customises and takes the operator's input also
// while that form is modal; the form's controls stay movable meanwhile. When the form closes
// during customising, that counts as "Abbrechen"; when it is destroyed, the customising ends
// with it and nothing is stored.
//
// The form tools mark what they change with their own property (VXLIB_SetupMarks.h) and leave
// Tag alone; a form's settings are loaded once in its life (marked by the property
// "FormSetupLoaded").
#include "lib/VXLIB_FormDesigner.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace Ui {
class TFoSetup;
}

namespace vxlib {

class TVXObjectInspector;

// The setting Programm.UseFormDesigner, read by InitFormSetup at start.
extern bool UseFormDesignerSwitch;
void InitFormSetup();
// Frees the setup window and forgets the switch, at program end.
void DoneFormSetup();

class TFoSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFoSetup(QWidget* parent = nullptr);
    ~TFoSetup() override;

    int PickerMode = 0; // 2: the picker lists the customised form and its components
    std::vector<QPointer<QObject>> ObjectList;
    QPointer<QWidget> CustomisedForm;
    // The form's components that were marked changed when the customising began.
    std::vector<QPointer<QWidget>> MarkedBefore;
    // Values from when the customising began that the snapshot file cannot hold (a line break,
    // a character without its code), by their key: "Abbrechen" puts them back from here.
    std::map<std::string, std::string> HeldBefore;

    QComboBox* Picker() const;
    TVXObjectInspector* Inspector() const;
    void ShowObjectList();

    // Takes the form as the one being customised: the window stands over it from now on.
    void BeginCustomising(QWidget* form);

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How the customising ends: the form's changes stored, put back, or (the form is gone)
    // neither.
    enum class TEnd { Save, Restore, Forget };
    void EndCustomising(TEnd how);
    void FormDestroyed();

    std::unique_ptr<Ui::TFoSetup> FUi;
    QMetaObject::Connection FFormDestroyed;
};

// The setup window, created by the first attach; the designer of the form being customised
// (it belongs to that form and goes with it).
extern TFoSetup* SetupWindow;
extern QPointer<TVXUserFormDesigner> ActiveFormDesigner;

void AttachFormSetup(QWidget* form);
void DetachFormSetup(QWidget* form);
void LoadFormSettings(QWidget* form);
void SaveFormSettings(QWidget* form);
void CustomiseForm(QWidget* form);
void RestoreFormSnapshot(QWidget* form);

// The form's components that take part, in the order of the form's object tree.
std::vector<QWidget*> FormComponents(QWidget* form);
// <profile folder>/Forms.ini and <TempPath>/Forms.ini.
std::string FormsIniFileName();
std::string TempFormsIniFileName();

} // namespace vxlib
