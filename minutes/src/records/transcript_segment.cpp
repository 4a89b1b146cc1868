#include "minutes/records/transcript_segment.hpp"

// The codec declared in transcript_segment.hpp, generated once, here.
template struct base::json::Record<minutes::records::RealtimeTranscriptSegment>;
