// A parallel reader: one column of a CSV file, on as many threads as asked, into a
// charpack or a charvec. The client guide walks through it step by step.
//
//  1. The file's bytes are mapped (or, without mmap, read whole) by an object this routine
//     owns, which gives them back in its destructor whatever happens: everything runs
//     inside lexiloom::guard.
//  2. lexiloom::parallel_split cuts the rows into one part per thread at line ends, and
//     runs the parts on worker threads. Each part fills its own lexiloom::worker_builder,
//     which calls no R function, and counts its lines. A part that meets a bad field stops
//     and keeps the error as data: its line within the part and its byte in the file.
//  3. Back on the main thread, once every worker has stopped: the first failing part's
//     error becomes an R error naming the line in the file (the lines of the parts before
//     it are known, since they all finished); otherwise the worker builders join, in order,
//     into one lexiloom::builder, without copying the bytes again, and it finishes into a
//     charvec (which keeps the workers' blocks) or a charpack (one copy into its payload),
//     in one call that copies the columns, pointers or bytes on the same threads.
//
// Fields: separated by `sep`; a field that starts with a double quote runs to the next lone
// double quote, with "" standing for one double quote inside it (a quoted field cannot hold
// a line break); lines end with LF or CRLF. An unquoted field equal to `na` is NA, a quoted
// one never is. A line with fewer fields than asked gives NA.
#include <lexiloom.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lexiloomclient.h"

#if defined(__unix__) || defined(__APPLE__)
#define LEXILOOMCLIENT_MMAP 1
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#define LEXILOOMCLIENT_MMAP 0
#endif

namespace {

#if LEXILOOMCLIENT_MMAP
// Linux maps every page of the file in the mmap() call itself; other systems fault them in.
#ifdef MAP_POPULATE
constexpr int kPopulate = MAP_POPULATE;
#else
constexpr int kPopulate = 0;
#endif
#endif

// The bytes of a file. On POSIX systems the file is mapped read-only and its pages brought
// in by the system at once, which costs less than reading it into fresh memory (whose every
// page would be faulted in and then copied into); elsewhere it is read whole. Either way
// the destructor gives the bytes back, whatever happens after. As with every reader that
// maps its file, a file cut short by another process during the read ends the process
// (SIGBUS); read it whole (the #else branch) where that must not happen.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) {
#if LEXILOOMCLIENT_MMAP
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open '" + path + "'");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot read '" + path + "'");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | kPopulate, fd, 0);
      if (p == MAP_FAILED) {
        ::close(fd);
        throw std::runtime_error("cannot read '" + path + "'");
      }
      mapped_ = static_cast<char*>(p);
    }
    ::close(fd);
    data_ = mapped_ != nullptr ? mapped_ : "";
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"),
                                                      std::fclose);
    if (!f) throw std::runtime_error("cannot open '" + path + "'");
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
      throw std::runtime_error("cannot read '" + path + "'");
    }
    const long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) {
      throw std::runtime_error("cannot read '" + path + "'");
    }
    size_ = static_cast<std::size_t>(size);
    read_.reset(new char[size_ > 0 ? size_ : 1]);
    if (std::fread(read_.get(), 1, size_, f.get()) != size_) {
      throw std::runtime_error("cannot read '" + path + "'");
    }
    data_ = read_.get();
#endif
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() {
#if LEXILOOMCLIENT_MMAP
    if (mapped_ != nullptr) ::munmap(mapped_, size_);
#endif
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const char* data_ = "";
  std::size_t size_ = 0;
  char* mapped_ = nullptr;
  std::unique_ptr<char[]> read_;
};

// What a reader is asked for.
struct Options {
  int column;  // 0-based
  char sep;
  std::string na;
  bool has_na;
};

// One part's outcome: its lines, and the first error met (none when `what` is empty).
struct PartResult {
  std::size_t lines = 0;
  std::size_t error_line = 0;  // 1-based within the part
  std::size_t error_byte = 0;  // 0-based within the file
  std::string what;
};

// The quote that closes a quoted field whose text starts at q, before eol: the first double
// quote that is not one of a "" pair; null when the line ends first. *escaped is set when
// the text holds a "" pair.
const char* closing_quote(const char* q, const char* eol, bool* escaped) {
  while (true) {
    q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(eol - q)));
    if (q == nullptr || q + 1 >= eol || q[1] != '"') return q;
    *escaped = true;
    q += 2;
  }
}

// Reads the lines of [begin, end) of `text` into w; stops at the first bad field.
void read_part(const char* text, std::size_t begin, std::size_t end, const Options& opt,
               lexiloom::worker_builder& w, PartResult& out) {
  std::string unquoted;  // a quoted field holding "" is rebuilt here
  const char* p = text + begin;
  const char* const stop = text + end;
  while (p < stop) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
    const char* const next = eol == nullptr ? stop : eol + 1;
    if (eol == nullptr) eol = stop;
    if (eol > p && eol[-1] == '\r') --eol;
    ++out.lines;
    auto fail = [&](const char* at, const char* what) {
      out.error_line = out.lines;
      out.error_byte = static_cast<std::size_t>(at - text);
      out.what = what;
    };
    // Walk to the wanted field, stepping over quoted fields whole.
    const char* field = p;
    int k = 0;
    bool found = true;
    for (; k < opt.column; ++k) {
      if (field < eol && *field == '"') {
        bool escaped = false;
        const char* q = closing_quote(field + 1, eol, &escaped);
        if (q == nullptr) {
          fail(field, "a quoted field is not closed on its line");
          return;
        }
        field = q + 1;
        if (field < eol && *field != opt.sep) {
          fail(field, "text follows a closing quote");
          return;
        }
      } else {
        field = static_cast<const char*>(std::memchr(field, opt.sep, static_cast<std::size_t>(eol - field)));
        if (field == nullptr) break;
      }
      if (field >= eol) {
        found = false;
        break;
      }
      ++field;  // past the separator
    }
    if (!found || field == nullptr) {
      w.append_na();
      p = next;
      continue;
    }
    std::string_view value;
    bool quoted = false;
    if (field < eol && *field == '"') {
      quoted = true;
      const char* start = field + 1;
      bool escaped = false;
      const char* q = closing_quote(start, eol, &escaped);
      if (q == nullptr) {
        fail(field, "a quoted field is not closed on its line");
        return;
      }
      if (q + 1 < eol && q[1] != opt.sep) {
        fail(q + 1, "text follows a closing quote");
        return;
      }
      if (escaped) {
        unquoted.clear();
        for (const char* c = start; c < q; ++c) {
          unquoted.push_back(*c);
          if (*c == '"') ++c;  // "" stands for one quote
        }
        value = unquoted;
      } else {
        value = std::string_view(start, static_cast<std::size_t>(q - start));
      }
    } else {
      const char* d = static_cast<const char*>(std::memchr(field, opt.sep, static_cast<std::size_t>(eol - field)));
      const char* field_end = d == nullptr ? eol : d;
      value = std::string_view(field, static_cast<std::size_t>(field_end - field));
      if (std::memchr(value.data(), '"', value.size()) != nullptr) {
        fail(static_cast<const char*>(std::memchr(value.data(), '"', value.size())),
             "a double quote inside an unquoted field");
        return;
      }
    }
    if (!quoted && opt.has_na && value == opt.na) {
      w.append_na();
      p = next;
      continue;
    }
    std::size_t bad = 0;
    cetype_ext_t code;
    const lexiloom_text_class_t cls = lexiloom_classify_text_v1(value.data(), value.size(), &bad);
    if (!lexiloom_text_code_v1(cls, &code)) {
      // The offset is within `value`; in a rebuilt field each "" before it is two bytes.
      const char* at = value.data() + bad;
      if (value.data() == unquoted.data()) {
        at = field + 1;
        for (std::size_t i = 0; i < bad; ++i) at += *at == '"' ? 2 : 1;
      }
      fail(at, cls == LEXILOOM_TEXT_HAS_NUL ? "the field holds a zero byte"
                                            : "the field is not UTF-8");
      return;
    }
    w.append(value, code);
    p = next;
  }
}

// The end of the line that holds byte pos - 1 of text[0..size).
std::size_t line_end(const char* text, std::size_t size, std::size_t pos) {
  const void* nl = std::memchr(text + pos - 1, '\n', size - (pos - 1));
  return nl == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1;
}

}  // namespace

extern "C" SEXP C_read_csv_column(SEXP path, SEXP column, SEXP sep, SEXP na, SEXP skip,
                                  SEXP charpack, SEXP threads) {
  return lexiloom::guard([&]() -> SEXP {
    // R calls that can fail go through safe_call: their error then unwinds as an exception.
    const std::string file_name =
        lexiloom::safe_call([&] { return Rf_translateChar(STRING_ELT(path, 0)); });
    const Options opt{Rf_asInteger(column) - 1, CHAR(STRING_ELT(sep, 0))[0],
                      na == R_NilValue ? std::string() : std::string(CHAR(STRING_ELT(na, 0))),
                      na != R_NilValue};
    const FileBytes file(file_name);
    const char* text = file.data();
    // The header lines are skipped on this thread; the rest is split.
    std::size_t start = 0;
    const std::size_t skipped = static_cast<std::size_t>(Rf_asInteger(skip));
    for (std::size_t s = 0; s < skipped && start < file.size(); ++s) {
      start = line_end(text, file.size(), start + 1);
    }
    const int n_threads = Rf_asInteger(threads);
    const lexiloom_worker_api_t* api = lexiloom::worker_api();
    std::vector<lexiloom::worker_builder> builders;
    for (int t = 0; t < (n_threads > 1 ? n_threads : 1); ++t) builders.emplace_back(api);
    std::vector<PartResult> results(builders.size());
    const int parts = lexiloom::parallel_split(
        file.size() - start, n_threads,
        [&](std::size_t pos) { return line_end(text, file.size(), start + pos) - start; },
        [&](int part, std::size_t begin, std::size_t end) {
          read_part(text, start + begin, start + end, opt, builders[part], results[part]);
        });
    std::size_t lines_before = skipped;
    for (int part = 0; part < parts; ++part) {
      const PartResult& r = results[part];
      if (!r.what.empty()) {
        throw std::runtime_error("line " + std::to_string(lines_before + r.error_line) +
                                 ", byte " + std::to_string(r.error_byte + 1) + ": " + r.what);
      }
      lines_before += r.lines;
    }
    // The builders join in order (those of parts that were not needed are empty), and what
    // the join and the finish copy is copied on the same threads.
    lexiloom::builder b;
    return Rf_asLogical(charpack) ? b.join_finish_charpack(builders, n_threads)
                                  : b.join_finish_charvec(builders, n_threads);
  });
}
