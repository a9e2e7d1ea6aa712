#pragma once
// The about box with the product name and build, and the maker's home page.
#include <QDialog>
#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class TAboutKorvelinForm;
}

namespace vxlib {

// The maker's home page.
inline constexpr const char* HomepageAddress = "https://www.korvelin.example/";

// Opens the maker's home page in the system's browser, without waiting for it.
void OpenHomepage();

// Makes a label act as a link: a click runs `onClick`; with `hoverColours` the text takes the
// highlight colour while the mouse is over it and the window-text colour when it leaves.
void MakeLinkLabel(QLabel* label, std::function<void()> onClick, bool hoverColours);

class TAboutKorvelinForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutKorvelinForm(QWidget* parent = nullptr);
    ~TAboutKorvelinForm() override;

    Ui::TAboutKorvelinForm& Form() const { return *FUi; }

private:
    std::unique_ptr<Ui::TAboutKorvelinForm> FUi;
};

// The modal about box: product name and build; a click on either closes it.
void ShowAbout();

} // namespace vxlib
