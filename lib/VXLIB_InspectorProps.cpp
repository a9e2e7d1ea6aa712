/*
 * Builds the property list that the form tools show for a QObject and reads and writes those
 * properties. PublishedProperties walks the meta-object in declaration order, sorts each property
 * into a TPropKind with KindOf, and puts widget pseudo entries in place of x, y, width and height
 * (Pseudo 1 to 4), with a Color entry (5) added at the end. ReadProperty and WriteProperty branch
 * on Pseudo: zero goes through the QMetaProperty, any other value through the widget's geometry or
 * palette. FindPublishedProperty builds the whole list again on each call.
 */
#include "lib/VXLIB_InspectorProps.h"

#include "lib/VXLIB_FormDesigner.h"
#include "platform/rtl/Text.h"

#include <QObject>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vxlib {

namespace {

TPropKind KindOf(const QMetaProperty& meta)
{
    // Flags are tested before plain enumerations, so a flag type becomes a Set and not an
    // Enumeration.
    if (meta.isFlagType())
        return TPropKind::Set;
    if (meta.isEnumType())
        return TPropKind::Enumeration;
    switch (meta.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TPropKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TPropKind::Float;
    case QMetaType::QString:
        return TPropKind::String;
    // Bool counts as an enumeration, so Elements gives it False and True, and it can step and use
    // the drop-down like any other enumeration.
    case QMetaType::Bool:
        return TPropKind::Enumeration;
    case QMetaType::QColor:
        return TPropKind::Color;
    case QMetaType::QFont:
        return TPropKind::Font;
    default:
        break;
    }
    if (meta.metaType().flags() & QMetaType::PointerToQObject)
        return TPropKind::Object;
    return TPropKind::Other;
}

// A pseudo entry keeps a default, invalid Meta, so every path that reads Meta must check Pseudo
// first.
TPropInfo Pseudo(const char* name, int pseudo, TPropKind kind)
{
    TPropInfo info;
    info.Name = name;
    info.Pseudo = pseudo;
    info.Kind = kind;
    info.Writable = true;
    return info;
}

} // namespace

bool TPropInfo::IsBoolean() const
{
    return Pseudo == 0 && Meta.isValid() && !Meta.isEnumType() && Meta.metaType().id() == QMetaType::Bool;
}

bool TPropInfo::HoldsInteger(std::int64_t n) const
{
    if (Kind != TPropKind::Integer)
        return false;
    // Pseudo properties are range-checked as Int. For example, a UShort property refuses 70000 and
    // an Int property refuses 3000000000.
    switch (Pseudo != 0 ? QMetaType::Int : Meta.metaType().id()) {
    case QMetaType::UInt: return std::in_range<std::uint32_t>(n);
    case QMetaType::LongLong: return true;
    case QMetaType::Short: return std::in_range<std::int16_t>(n);
    case QMetaType::UShort: return std::in_range<std::uint16_t>(n);
    default: return std::in_range<std::int32_t>(n);
    }
}

std::vector<std::pair<std::string, int>> TPropInfo::Elements() const
{
    std::vector<std::pair<std::string, int>> elements;
    if (IsBoolean())
        return { { "False", 0 }, { "True", 1 } };
    if (!Meta.isValid() || !Meta.isEnumType())
        return elements;
    const QMetaEnum e = Meta.enumerator();
    for (int i = 0; i < e.keyCount(); ++i) {
        const int value = e.value(i);
        // value & (value - 1) clears the lowest bit. For 4 that gives 0, so 4 is kept; for 6 it
        // gives 4, so 6 is skipped as a combination of bits.
        if (Kind == TPropKind::Set && (value == 0 || (value & (value - 1)) != 0))
            continue; // only single bits are elements of a set
        // When several names share a value, the first declared name is the one listed.
        if (std::any_of(elements.begin(), elements.end(), [&](const auto& el) { return el.second == value; }))
            continue; // a second name of a value already listed
        elements.emplace_back(e.key(i), value);
    }
    // Enumerations are ordered by value so that stepping runs from lowest to highest. Sets keep
    // the order of their declaration.
    if (Kind == TPropKind::Enumeration)
        std::stable_sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return elements;
}

std::vector<TPropInfo> PublishedProperties(const QObject* object)
{
    std::vector<TPropInfo> props;
    if (!object)
        return props;
    const bool widget = object->isWidgetType();
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.isReadable() || !p.isDesignable() || qstrcmp(p.name(), "objectName") == 0)
            continue;
        if (widget) {
            // A match pushes the pseudo entry where the Qt property stood, so Left to Height keep
            // their place in the declaration order.
            static const std::pair<const char*, std::pair<const char*, int>> geometry[] = {
                { "x", { "Left", 1 } }, { "y", { "Top", 2 } }, { "width", { "Width", 3 } }, { "height", { "Height", 4 } } };
            bool replaced = false;
            for (const auto& [qtName, ours] : geometry) {
                if (qstrcmp(p.name(), qtName) == 0) {
                    props.push_back(Pseudo(ours.first, ours.second, TPropKind::Integer));
                    replaced = true;
                }
            }
            if (replaced)
                continue;
        }
        TPropInfo info;
        info.Name = p.name();
        info.Meta = p;
        info.Kind = KindOf(p);
        // Other and Object kinds are never writable, even when the meta-object allows writing.
        info.Writable = p.isWritable() && info.Kind != TPropKind::Other && info.Kind != TPropKind::Object;
        props.push_back(std::move(info));
    }
    if (widget)
        props.push_back(Pseudo("Color", 5, TPropKind::Color));
    return props;
}

std::optional<TPropInfo> FindPublishedProperty(const QObject* object, std::string_view name)
{
    // The first entry whose name matches, ignoring case, is returned.
    for (TPropInfo& info : PublishedProperties(object))
        if (platform::SameText(info.Name, name))
            return std::move(info);
    return std::nullopt;
}

QVariant ReadProperty(const QObject* object, const TPropInfo& prop)
{
    if (prop.Pseudo != 0) {
        const auto* widget = qobject_cast<const QWidget*>(object);
        if (!widget)
            return {};
        switch (prop.Pseudo) {
        case 1: return widget->x();
        case 2: return widget->y();
        case 3: return widget->width();
        case 4: return widget->height();
        // Case 5, Color, reads the colour of the widget's background role.
        default: return widget->palette().color(widget->backgroundRole());
        }
    }
    return prop.Meta.read(object);
}

bool WriteProperty(QObject* object, const TPropInfo& prop, const QVariant& value)
{
    if (!prop.Writable || !object)
        return false;
    if (prop.Pseudo != 0) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget)
            return false;
        if (prop.Pseudo == 5) {
            const QColor color = value.value<QColor>();
            if (!color.isValid())
                return false;
            QPalette palette = widget->palette();
            palette.setColor(widget->backgroundRole(), color);
            widget->setPalette(palette);
            // The new palette colour only shows when the widget fills its own background.
            widget->setAutoFillBackground(true);
            return true;
        }
        bool ok = false;
        // The value must convert to a whole number; text that does not convert is refused without
        // any change.
        const qlonglong typed = value.toLongLong(&ok);
        if (!ok)
            return false;
        // No widget is placed or sized beyond what a widget can be: a place or size near the
        // ends of an Integer would run its edges past them.
        const int n = static_cast<int>(
            std::clamp<qlonglong>(typed, prop.Pseudo <= 2 ? -QWIDGETSIZE_MAX : 0, QWIDGETSIZE_MAX));
        if (widget->isWindow()) {
            // A window's Left and Top are read as its frame's place (pos), so they are written
            // so too; its Width and Height are those of its client area, read and written.
            QPoint place = widget->pos();
            switch (prop.Pseudo) {
            case 1: place.setX(n); break;
            case 2: place.setY(n); break;
            case 3: widget->resize(n, widget->height()); return true;
            default: widget->resize(widget->width(), n); return true;
            }
            widget->move(place);
            return true;
        }
        // A place or size set here is the control's own: it leaves its layout.
        PlaceControlFreely(widget);
        QRect g = widget->geometry();
        switch (prop.Pseudo) {
        case 1: g.moveLeft(n); break;
        case 2: g.moveTop(n); break;
        case 3: g.setWidth(n); break;
        default: g.setHeight(n); break;
        }
        widget->setGeometry(g);
        return true;
    }
    return prop.Meta.write(object, value);
}

int ColorToNumber(const QColor& color)
{
    // Red goes in the low byte. For example, QColor(255, 128, 0) gives 255 | (128 << 8) = 33023.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QColor NumberToColor(int number)
{
    // Only the three low bytes are read, so anything set in the top byte is ignored.
    return QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
}

} // namespace vxlib
