#include "trim/trim_pass.h"

#include <string>

#include "trim/log_lines.h"

namespace kestro {
namespace {

class Pass {
 public:
  Pass(const TrimPassParts& parts, Progress& progress)
      : parts_(parts), files_(parts.files), progress_(progress) {}

  void Run() {
    files_.WriteLine(
        parts_.temp_log,
        HeaderLine(FormatDate(kDatePicture, parts_.calendar.TodayDate())));
    files_.WriteLine(parts_.temp_log, HeaderRule());
    progress_.lines_read = 0;
    progress_.lines_trimmed = 0;
    progress_.lines_written = 0;
    parts_.screen.StatusLine(Text("Reading the old Activity Log ["));
    if (Scan()) Copy();
  }

 private:
  bool LineLeft() { return !files_.AtEndOfFile(parts_.old_log); }

  void Read() {
    files_.ReadLine(parts_.old_log, line_);
    ++progress_.lines_read;
  }

  void Write() {
    files_.WriteLine(parts_.temp_log, line_);
    ++progress_.lines_written;
  }

  std::string Text(std::string_view before) const {
    std::string text(before);
    text.append(parts_.log_file_name).append("]");
    return text;
  }

  // Drops lines and old sessions; true once a session dated after the
  // cutoff has been written.
  bool Scan() {
    while (LineLeft()) {
      Read();
      ++progress_.lines_trimmed;
      if (!IsSessionLine(line_)) continue;
      const std::string_view date_text = SessionDateText(line_);
      if (progress_.activity_starts_date == kNoDateYet) {
        progress_.activity_starts_date = date_text;
      }
      progress_.currently_reading_date = date_text;
      const DateNumber session_date =
          parts_.calendar.ParseDate(kDatePicture, date_text);
      parts_.screen.RefreshProgress(progress_);
      if (session_date > parts_.cutoff_date) {
        Write();
        parts_.screen.StatusLine(Text("Writing the new Activity Log ["));
        return true;
      }
      ++progress_.lines_trimmed;
      SkipSession();
    }
    return false;
  }

  void SkipSession() {
    while (LineLeft()) {
      Read();
      ++progress_.lines_trimmed;
      if (IsSeparatorLine(line_)) return;
    }
  }

  void Copy() {
    while (LineLeft()) {
      Read();
      if (IsSessionLine(line_)) {
        progress_.currently_reading_date = SessionDateText(line_);
      }
      Write();
      parts_.screen.RefreshProgress(progress_);
    }
  }

  const TrimPassParts& parts_;
  FileLayer& files_;
  Progress& progress_;
  std::string line_;
};

}  // namespace

void TrimPass(const TrimPassParts& parts, Progress& progress) {
  Pass(parts, progress).Run();
}

}  // namespace kestro
