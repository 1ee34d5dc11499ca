#include "trim/run_digest.h"

#include <algorithm>

namespace kestro {

void RunDigest::Add(std::string_view bytes) {
  hash_.Update(bytes);
  bytes_ += bytes.size();
  lines_ +=
      static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace kestro
