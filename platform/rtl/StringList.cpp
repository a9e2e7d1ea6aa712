/*
 * Implements TStringList as a vector of text-and-object items, together with settings for
 * comparison, sorting, duplicates and text formats. Sorted mode is kept because Add places lines
 * at the index Find gives, and because Sort runs whenever sorting is switched on or the case rule
 * changes. Put, Move, Exchange and Insert are refused on a sorted list through CheckUnsorted. The
 * name=value accessors, the delimited and CR LF text parsers, and loading from files and streams
 * all build on Add, Put and Delete, so they respect the sorted mode too. Files and streams pass
 * through Cp1252ToUtf8 and Utf8ToCp1252.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"

#include <algorithm>

namespace platform {

namespace {

bool IsBlankOrControl(char ch) noexcept
{
    // Every byte up to space counts, including tab, CR, LF and other control codes. Bytes of UTF-8
    // sequences are 0x80 or above, so they never match.
    return static_cast<unsigned char>(ch) <= ' ';
}

} // namespace

TStringList::TStringList(std::initializer_list<std::string> lines)
{
    // Appends in the given order with no duplicate checks, since a new list starts unsorted.
    for (const auto& line : lines)
        FItems.push_back({line, nullptr});
}

void TStringList::CheckIndex(int index) const
{
    // Valid indices run from 0 to Count() - 1, and the message names the bad index.
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckUnsorted() const
{
    if (FSorted)
        throw EListError("Operation not allowed on sorted list");
}

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Text;
}

void TStringList::Put(int index, std::string text)
{
    // The sorted check runs first, so a sorted list raises the sorting error even for a bad index.
    CheckUnsorted();
    CheckIndex(index);
    FItems[static_cast<std::size_t>(index)].Text = std::move(text);
}

const TListObject& TStringList::Objects(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Object;
}

void TStringList::PutObject(int index, TListObject object)
{
    // Allowed on a sorted list too, since objects play no part in the order.
    CheckIndex(index);
    FItems[static_cast<std::size_t>(index)].Object = std::move(object);
}

int TStringList::Add(std::string text)
{
    return AddObject(std::move(text), nullptr);
}

int TStringList::AddObject(std::string text, TListObject object)
{
    // An unsorted list appends at the end. For a sorted list, Find overwrites index with the
    // sorted place or with the first equal line.
    int index = Count();
    // dupAccept falls through and inserts before the equal lines already there: adding b to a, b,
    // c inserts at 1.
    if (FSorted && Find(text, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, std::move(text), std::move(object));
    return index;
}

void TStringList::Insert(int index, std::string text)
{
    InsertObject(index, std::move(text), nullptr);
}

void TStringList::InsertObject(int index, std::string text, TListObject object)
{
    CheckUnsorted();
    // Count() itself is accepted here and means an append.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    InsertItem(index, std::move(text), std::move(object));
}

void TStringList::InsertItem(int index, std::string text, TListObject object)
{
    FItems.insert(FItems.begin() + index, TItem {std::move(text), std::move(object)});
}

void TStringList::AddStrings(const TStringList& other)
{
    // Adding a list to itself walks a copy, because AddObject grows the vector being walked and
    // would invalidate its iterators.
    if (&other == this) {
        const TStringList copy(other);
        AddStrings(copy);
        return;
    }
    // Goes through AddObject, so a sorted target places each line and applies its duplicate rule.
    // The object pointers are shared, not the objects copied.
    for (const auto& item : other.FItems)
        AddObject(item.Text, item.Object);
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

void TStringList::Move(int currentIndex, int newIndex)
{
    // Equal indices return at once, before any check.
    if (currentIndex == newIndex)
        return;
    CheckUnsorted();
    CheckIndex(currentIndex);
    CheckIndex(newIndex);
    // Erases and then inserts, so newIndex counts positions without the moved line: moving 0 to 2
    // in a, b, c gives b, c, a.
    TItem item = std::move(FItems[static_cast<std::size_t>(currentIndex)]);
    FItems.erase(FItems.begin() + currentIndex);
    FItems.insert(FItems.begin() + newIndex, std::move(item));
}

void TStringList::Exchange(int index1, int index2)
{
    CheckUnsorted();
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[static_cast<std::size_t>(index1)], FItems[static_cast<std::size_t>(index2)]);
}

void TStringList::Assign(const TStringList& other)
{
    if (&other == this)
        return;
    // Only the lines and objects are taken. This list keeps its own sorting, case, duplicate and
    // delimiter settings, and the sort below removes no duplicates.
    FItems = other.FItems;
    if (FSorted)
        Sort();
}

bool TStringList::Equals(const TStringList& other) const
{
    // Objects and settings are ignored. The four-iterator std::equal also compares lengths, so
    // lists of different length differ.
    return std::equal(FItems.begin(), FItems.end(), other.FItems.begin(), other.FItems.end(),
        [](const TItem& a, const TItem& b) { return a.Text == b.Text; });
}

std::vector<std::string> TStringList::Lines() const
{
    std::vector<std::string> lines;
    lines.reserve(FItems.size());
    for (const auto& item : FItems)
        lines.push_back(item.Text);
    return lines;
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const noexcept
{
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(std::string_view text) const
{
    // Sorted lists search by halving through Find. Unsorted ones scan from the start under the
    // list's case rule.
    if (FSorted) {
        int index;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(FItems[static_cast<std::size_t>(i)].Text, text) == 0)
            return i;
    }
    return -1;
}

int TStringList::IndexOfName(std::string_view name) const
{
    // A linear scan even on a sorted list. A line without the separator never matches, even for an
    // empty name.
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = FItems[static_cast<std::size_t>(i)].Text;
        const std::size_t separator = text.find(FNameValueSeparator);
        if (separator != std::string::npos
            && CompareStrings(std::string_view(text).substr(0, separator), name) == 0)
            return i;
    }
    return -1;
}

int TStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < Count(); ++i) {
        // Compares addresses only, so NotOwned and owning entries for the same object both match.
        if (FItems[static_cast<std::size_t>(i)].Object.get() == object)
            return i;
    }
    return -1;
}

bool TStringList::Find(std::string_view text, int& index) const
{
    // Halving needs sorted order, so an unsorted list falls back to IndexOf and reports Count() as
    // the place.
    if (!FSorted) {
        index = IndexOf(text);
        if (index >= 0)
            return true;
        index = Count();
        return false;
    }
    // The first line not less than `text`.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), text,
        [this](const TItem& item, std::string_view t) { return CompareStrings(item.Text, t) < 0; });
    index = static_cast<int>(it - FItems.begin());
    // For a, c, e and the text d, the search stops at index 2 (e) and returns false; for c it
    // returns true at 1.
    return it != FItems.end() && CompareStrings(it->Text, text) == 0;
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted && !FSorted) {
        // FSorted is set before Sort runs. Turning sorting off leaves the current order as it is.
        FSorted = true;
        Sort();
    }
    FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive)
{
    if (caseSensitive == FCaseSensitive)
        return;
    FCaseSensitive = caseSensitive;
    // A new case rule changes the order, so a sorted list is sorted again under it.
    if (FSorted)
        Sort();
}

void TStringList::Sort()
{
    // stable_sort keeps equal lines in their order, for example A and a when comparing without
    // case.
    std::stable_sort(FItems.begin(), FItems.end(),
        [this](const TItem& a, const TItem& b) { return CompareStrings(a.Text, b.Text) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare)
{
    // The comparison addresses lines by index: sort a permutation, then apply it.
    std::vector<int> order(FItems.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // Only the index vector is permuted, so the comparison sees the list unchanged throughout the
    // sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<TItem> sorted;
    sorted.reserve(FItems.size());
    // Moves items to their new places: order 2, 0, 1 puts the old third item first.
    for (int i : order)
        sorted.push_back(std::move(FItems[static_cast<std::size_t>(i)]));
    FItems = std::move(sorted);
}

std::string TStringList::Names(int index) const
{
    const std::string& text = Strings(index);
    // Splits at the first separator only: a=b=c has the name a and the value b=c.
    const std::size_t separator = text.find(FNameValueSeparator);
    return separator == std::string::npos ? std::string() : text.substr(0, separator);
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string& text = Strings(index);
    const std::size_t separator = text.find(FNameValueSeparator);
    return separator == std::string::npos ? std::string() : text.substr(separator + 1);
}

void TStringList::SetValueFromIndex(int index, std::string_view value)
{
    const std::string name = Names(index);
    // An empty value removes the line instead of storing name=.
    if (value.empty()) {
        Delete(index);
        return;
    }
    std::string line = name + FNameValueSeparator + std::string(value);
    // A sorted list refuses Put, so the line is taken out and added again at its sorted place,
    // keeping its object.
    if (FSorted) {
        TListObject object = FItems[static_cast<std::size_t>(index)].Object;
        Delete(index);
        AddObject(std::move(line), std::move(object));
    } else {
        Put(index, std::move(line));
    }
}

std::string TStringList::Values(std::string_view name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value)
{
    const int index = IndexOfName(name);
    if (index >= 0) {
        SetValueFromIndex(index, value);
        return;
    }
    // An absent name with an empty value changes nothing.
    if (!value.empty())
        Add(std::string(name) + FNameValueSeparator + std::string(value));
}

std::string TStringList::DelimitedTextWith(char delimiter, char quote, bool strict) const
{
    // A single empty line would otherwise give an empty string, the same as an empty list, so it
    // is written as two quotes.
    if (FItems.size() == 1 && FItems.front().Text.empty())
        return std::string(2, quote);
    std::string out;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const std::string& text = FItems[i].Text;
        const bool needsQuotes = std::any_of(text.begin(), text.end(),
            [&](char ch) { return ch == quote || ch == delimiter || (!strict && IsBlankOrControl(ch)); });
        if (i > 0)
            out.push_back(delimiter);
        out += needsQuotes ? AnsiQuotedStr(text, quote) : text;
    }
    return out;
}

void TStringList::SetDelimitedTextWith(std::string_view text, char delimiter, char quote, bool strict)
{
    // The old lines go first; Add then applies the list's sorting and duplicate rules to each
    // field.
    Clear();
    const auto skipBlanks = [&](std::size_t& pos) {
        while (!strict && pos < text.size() && text[pos] != '\0' && IsBlankOrControl(text[pos]))
            ++pos;
    };
    std::size_t pos = 0;
    skipBlanks(pos);
    while (pos < text.size()) {
        std::string field;
        if (text[pos] == quote) {
            field = AnsiExtractQuotedStr(text, pos, quote);
        } else {
            const std::size_t start = pos;
            // Unquoted fields end at the delimiter and, unless strict, at any blank or control
            // byte: a b,c gives a, b and c.
            while (pos < text.size() && text[pos] != delimiter && (strict || !IsBlankOrControl(text[pos])))
                ++pos;
            field = std::string(text.substr(start, pos - start));
        }
        Add(std::move(field));
        skipBlanks(pos);
        // Only one delimiter is consumed per field, so two in a row yield an empty field: a,,b
        // gives a, an empty line and b.
        if (pos < text.size() && text[pos] == delimiter) {
            // A trailing delimiter would end the loop with no field after it, so the empty last
            // line is added here: a, gives a and an empty line.
            if (pos + 1 == text.size())
                Add(std::string());
            ++pos;
            skipBlanks(pos);
        }
    }
}

std::string TStringList::DelimitedText() const
{
    return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStringList::SetDelimitedText(std::string_view text)
{
    SetDelimitedTextWith(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStringList::CommaText() const
{
    return DelimitedTextWith(',', '"', false);
}

void TStringList::SetCommaText(std::string_view text)
{
    SetDelimitedTextWith(text, ',', '"', false);
}

std::string TStringList::Text() const
{
    // Every line, the last included, ends in CR LF, so an empty list gives an empty string and one
    // empty line gives only CR LF.
    std::string out;
    for (const auto& item : FItems) {
        out += item.Text;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text)
{
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
            ++pos;
        Add(std::string(text.substr(start, pos - start)));
        // CR LF counts as one break, as does CR or LF alone. LF followed by CR counts as two: a,
        // LF, CR, b gives a, an empty line and b.
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

void TStringList::LoadFromFile(const std::string& fileName)
{
    // The file is read whole and converted before the lines are replaced, so a file that cannot be
    // read leaves the list as it was.
    SetText(Cp1252ToUtf8(LoadFileBytes(fileName)));
}

void TStringList::SaveToFile(const std::string& fileName) const
{
    // The conversion runs before SaveFileBytes, so a line the code page cannot hold raises before
    // the file is touched.
    SaveFileBytes(fileName, Utf8ToCp1252(Text()));
}

void TStringList::LoadFromStream(TStream& stream)
{
    // Reads from the current position to the end, unlike TMemoryStream::LoadFromStream, which
    // rewinds. A position past the end gives an empty text.
    const std::int64_t size = stream.Size() - stream.Position();
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    SetText(Cp1252ToUtf8(bytes));
}

void TStringList::SaveToStream(TStream& stream) const
{
    const std::string bytes = Utf8ToCp1252(Text());
    // Writes at the stream's current position, and a short transfer raises EWriteError.
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

} // namespace platform
