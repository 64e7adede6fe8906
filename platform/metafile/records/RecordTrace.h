#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

// What became of one record while a metafile played: for fidelity work, so that "why is this
// blank" is answered record by record.
enum class RecordFamily { Emf, Wmf, EmfPlus };

enum class RecordOutcome {
    Played,  // its handler ran and the drawing budget refused nothing in it
    Skipped, // stepped over: the reason says why
    Refused, // its handler ran, but the drawing budget refused some or all of its drawing
};

struct RecordTrace {
    RecordFamily family = RecordFamily::Emf;
    std::size_t offset = 0;  // bytes from the start of the file (an EMF+ record's own, inside its comment)
    std::uint32_t type = 0;  // the EMF record type, the WMF function or the EMF+ record type
    std::string_view name;   // from the record names; empty for a type we do not know
    RecordOutcome outcome = RecordOutcome::Played;
    std::string_view reason; // why it was skipped or refused; empty when played
};

// Called once per record in file order; it must not throw.
using RecordTracer = std::function<void(const RecordTrace&)>;

constexpr std::string_view outcomeName(RecordOutcome outcome)
{
    switch (outcome) {
    case RecordOutcome::Played: return "played";
    case RecordOutcome::Skipped: return "skipped";
    case RecordOutcome::Refused: return "refused";
    }
    return "?";
}

constexpr std::string_view familyName(RecordFamily family)
{
    switch (family) {
    case RecordFamily::Emf: return "EMF";
    case RecordFamily::Wmf: return "WMF";
    case RecordFamily::EmfPlus: return "EMF+";
    }
    return "?";
}

// The reasons the players give, one wording each.
namespace trace_reason {
inline constexpr std::string_view unknownType = "no handler for this record type";
inline constexpr std::string_view tooShort = "shorter than its record layout";
inline constexpr std::string_view budget = "the drawing budget refused its drawing";
inline constexpr std::string_view gdiUnderEmfPlus = "GDI drawing outside GetDC regions; the EMF+ drawing plays";
inline constexpr std::string_view emfPlusUnderGdi = "EMF+ records; the GDI drawing plays";
} // namespace trace_reason

// Where a player sends its trace: the tracer, and the file the records lie in, so each record
// gives its offset. Empty (and free) when nobody traces.
class RecordTraceOut {
public:
    RecordTraceOut() = default;
    RecordTraceOut(RecordTracer tracer, std::span<const std::uint8_t> file) : m_tracer(std::move(tracer)), m_file(file) {}

    explicit operator bool() const { return bool(m_tracer); }

    // record: the whole record, a view into the file.
    void operator()(RecordFamily family, std::span<const std::uint8_t> record, std::uint32_t type, std::string_view name,
                    RecordOutcome outcome, std::string_view reason = {}) const
    {
        if (!m_tracer)
            return;
        const auto* at = record.data();
        const bool inside = at >= m_file.data() && at <= m_file.data() + m_file.size();
        m_tracer(RecordTrace{family, inside ? std::size_t(at - m_file.data()) : 0, type, name, outcome, reason});
    }

private:
    RecordTracer m_tracer;
    std::span<const std::uint8_t> m_file;
};
