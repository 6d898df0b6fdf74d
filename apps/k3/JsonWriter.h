// JsonWriter.h - a small streaming JSON writer for k3's report. It places
// commas and indentation itself, escapes every string, and writes
// non-finite numbers as null, so its output always parses.
#ifndef K3_APPS_JSON_WRITER_H
#define K3_APPS_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k3host {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The member name of the next value inside an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(int64_t number);
    JsonWriter& value(int32_t number) { return value(int64_t(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    // The document so far; complete once every begin has its end.
    const std::string& str() const { return m_out; }

    // Text as a JSON string literal, quotes included. Bytes that are not
    // valid UTF-8 are taken as Latin-1 (the module's texts are 8-bit).
    static std::string quote(std::string_view text);

private:
    void beforeValue();
    void newline();

    std::string m_out;
    // Per open container: whether it already holds an element.
    std::vector<bool> m_hasElement;
    bool m_afterKey = false;
};

} // namespace k3host

#endif // K3_APPS_JSON_WRITER_H
