#pragma once
// The published properties of a QObject as the form tools see them: the readable, designable
// properties of its meta-object in declaration order, where a widget's read-only x, y, width
// and height give way to the writable Left, Top, Width and Height (its geometry; for a window,
// Left and Top are the place of its frame, Width and Height the size of its client area), and a
// widget has a Color (the background of its palette) besides. Names are found without regard to
// case ("font" answers to Font). objectName is left out: settings and tests find controls by
// it, so it is not edited.
#include <QColor>
#include <QFont>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace vxlib {

enum class TPropKind {
    Integer,
    Float,
    String,
    Enumeration, // an enumeration, also Boolean (False, True)
    Set, // flags
    Color,
    Font,
    Object, // a QObject pointer
    Other, // shown as "(Type)", not edited
};

struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Other;
    QMetaProperty Meta; // invalid for the widget geometry and colour
    int Pseudo = 0; // 1 Left, 2 Top, 3 Width, 4 Height, 5 Color
    bool Writable = false;

    bool IsBoolean() const;
    // An integer property can take n: it lies within the range of the property's type.
    bool HoldsInteger(std::int64_t n) const;
    // Names and values of an enumeration (lowest value first) or the single-bit elements of
    // a set.
    std::vector<std::pair<std::string, int>> Elements() const;
};

std::vector<TPropInfo> PublishedProperties(const QObject* object);
std::optional<TPropInfo> FindPublishedProperty(const QObject* object, std::string_view name);

QVariant ReadProperty(const QObject* object, const TPropInfo& prop);
// False when the property cannot take the value. A control that stands in a layout and gets a
// Left, Top, Width or Height leaves its layout (PlaceControlFreely) and stands where it is put.
bool WriteProperty(QObject* object, const TPropInfo& prop, const QVariant& value);

// Colours as the settings files number them: red in the low byte.
int ColorToNumber(const QColor& color);
QColor NumberToColor(int number);

} // namespace vxlib
