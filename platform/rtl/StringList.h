#pragma once
// TStringList: an ordered list of text lines, each with an optional attached object.
//
// Lines are UTF-8 in memory. Files and streams hold Windows-1252 bytes with CR LF line ends:
// loading converts from the code page, saving converts to it and refuses (EEncodingError, before
// anything is written) a line with a character the code page lacks.
//
// Lines are compared without regard to case (AnsiCompareText) unless CaseSensitive is set
// (AnsiCompareStr). A sorted list keeps itself in that order: Add inserts at the sorted place,
// IndexOf and Find search by halving, and Insert, Put and Move are refused. Index errors raise
// EListError.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TStream;

enum TDuplicates {
    dupIgnore, // a sorted list does not add a line it already holds
    dupAccept, // a sorted list takes duplicates
    dupError, // a sorted list refuses duplicates with EListError
};

// The object attached to a line. A shared pointer, so that a list may own its objects (the
// last reference frees them) or only point at objects that live elsewhere (NotOwned).
using TListObject = std::shared_ptr<void>;

// A reference to an object the list must not free.
template<class T> TListObject NotOwned(T* object)
{
    return TListObject(TListObject(), const_cast<void*>(static_cast<const void*>(object)));
}

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines);

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    bool Empty() const noexcept { return FItems.empty(); }

    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    // Replaces the text of a line (refused in a sorted list).
    void Put(int index, std::string text);
    const TListObject& Objects(int index) const;
    template<class T> T* ObjectAs(int index) const { return static_cast<T*>(Objects(index).get()); }
    void PutObject(int index, TListObject object);

    // Appends a line (a sorted list inserts it at its place); returns its index, or for a line
    // that a dupIgnore list already holds, the index of that line.
    int Add(std::string text);
    int AddObject(std::string text, TListObject object);
    void Insert(int index, std::string text);
    void InsertObject(int index, std::string text, TListObject object);
    void AddStrings(const TStringList& other);
    void Delete(int index);
    void Clear() noexcept { FItems.clear(); }
    void Move(int currentIndex, int newIndex);
    void Exchange(int index1, int index2);
    // Takes the lines and objects of another list (a sorted list sorts them).
    void Assign(const TStringList& other);
    // True when both lists hold the same lines in the same order (exact text).
    bool Equals(const TStringList& other) const;
    std::vector<std::string> Lines() const;

    // Index of the first line equal to `text` (by the list's comparison); -1 when none.
    int IndexOf(std::string_view text) const;
    // Index of the first line whose name (text before the first separator) equals `name`.
    int IndexOfName(std::string_view name) const;
    int IndexOfObject(const void* object) const;
    // Sorted lists: true when `text` is in the list, `index` then being its first occurrence;
    // otherwise false and `index` the place where it would be inserted. Unsorted lists: a
    // plain search, `index` being Count() when nothing matches.
    bool Find(std::string_view text, int& index) const;

    bool Sorted() const noexcept { return FSorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const noexcept { return FDuplicates; }
    void SetDuplicates(TDuplicates duplicates) noexcept { FDuplicates = duplicates; }
    bool CaseSensitive() const noexcept { return FCaseSensitive; }
    void SetCaseSensitive(bool caseSensitive);
    void Sort();
    // Sorts with the caller's comparison of two lines of this list (negative, 0, positive);
    // the order of equal lines is kept.
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
    // The list's comparison of two texts.
    int CompareStrings(std::string_view a, std::string_view b) const noexcept;

    // name=value lines.
    char NameValueSeparator() const noexcept { return FNameValueSeparator; }
    void SetNameValueSeparator(char separator) noexcept { FNameValueSeparator = separator; }
    // Text before the first separator; empty for a line without one.
    std::string Names(int index) const;
    // Text after the first separator; empty for a line without one.
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, std::string_view value);
    // Value of the first line named `name`; empty when there is none.
    std::string Values(std::string_view name) const;
    // Sets the value of the first line named `name`, appending name=value when there is none;
    // an empty value deletes the line.
    void SetValues(std::string_view name, std::string_view value);

    // Lines joined by the delimiter. A line that is empty or holds a blank, a control
    // character, the quote or the delimiter is quoted (quotes inside doubled); a list of one
    // empty line gives two quotes. With StrictDelimiter only the quote and the delimiter
    // cause quoting.
    std::string DelimitedText() const;
    // Replaces the lines by the fields of the text. Quoted fields lose their quotes. Without
    // StrictDelimiter, blanks and control characters outside quotes separate fields too, and
    // a delimiter at the very end adds an empty last line.
    void SetDelimitedText(std::string_view text);
    char Delimiter() const noexcept { return FDelimiter; }
    void SetDelimiter(char delimiter) noexcept { FDelimiter = delimiter; }
    char QuoteChar() const noexcept { return FQuoteChar; }
    void SetQuoteChar(char quote) noexcept { FQuoteChar = quote; }
    bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
    void SetStrictDelimiter(bool strict) noexcept { FStrictDelimiter = strict; }
    // DelimitedText with ',' and '"' and without StrictDelimiter, whatever the list's settings.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines: the text is split at CR LF, CR and LF; a line break at the very
    // end does not add an empty line.
    void SetText(std::string_view text);

    // Files and streams of Windows-1252 text.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    struct TItem {
        std::string Text;
        TListObject Object;
    };

    void CheckIndex(int index) const;
    void CheckUnsorted() const;
    void InsertItem(int index, std::string text, TListObject object);
    std::string DelimitedTextWith(char delimiter, char quote, bool strict) const;
    void SetDelimitedTextWith(std::string_view text, char delimiter, char quote, bool strict);

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    char FNameValueSeparator = '=';
    char FDelimiter = ',';
    char FQuoteChar = '"';
    bool FStrictDelimiter = false;
};

} // namespace platform
