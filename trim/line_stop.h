#ifndef KESTRO_TRIM_LINE_STOP_H_
#define KESTRO_TRIM_LINE_STOP_H_

namespace kestro {

// The first carriage return, line feed or end-of-file mark (26) in
// [begin, end), or end: where reading a line has to look closer. One pass
// over the bytes, sixteen at a time where the processor allows.
const char* FindLineStop(const char* begin, const char* end);

}  // namespace kestro

#endif  // KESTRO_TRIM_LINE_STOP_H_
