// quillan-update-key: makes the update key pair and signs update packages.
//
//   quillan-update-key generate --public FILE --secret FILE [--fast-kdf] [--force]
//   quillan-update-key sign --secret FILE [--legacy] [--comment TEXT] [--output FILE] PACKAGE
//   quillan-update-key verify --public FILE [--signature FILE] PACKAGE
//
// The password comes from the terminal, or from the first line of standard input when that
// is not a terminal. `generate` prints the public key in the form of the "pubkey" setting;
// `sign` writes PACKAGE.sig and prints its base64 form for the manifest's "signature".
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app_update/minisign.h"
#include "app_update/tools/signer.h"

namespace {

using namespace orvik_lib::app_update;

constexpr const char* kUsage =
    "usage:\n"
    "  quillan-update-key generate --public FILE --secret FILE [--fast-kdf] [--force]\n"
    "  quillan-update-key sign --secret FILE [--legacy] [--comment TEXT] [--output FILE] "
    "PACKAGE\n"
    "  quillan-update-key verify --public FILE [--signature FILE] PACKAGE\n";

// One parsed command line. Options that take a value are keyed by their spelling, dashes included,
// so the last of two equal ones wins; whatever is neither an option nor a flag lands in
// `positional` in the order given.
struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> flags;
  std::vector<std::string> positional;
  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  std::optional<std::string> get(const std::string& key) const {
    auto it = options.find(key);
    return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// Sorts the arguments into `Args`, using the caller's two lists to tell which names take a value.
// It starts at index 2 because argv[0] is the program and argv[1] the command. For `sign --secret
// k --legacy app` it yields the option --secret with value k, the flag --legacy and the positional
// app.
std::optional<Args> parse_args(int argc, char** argv, std::initializer_list<const char*> valued,
                               std::initializer_list<const char*> flags) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool known = false;
    for (const char* v : valued)
      if (a == v) {
        if (i + 1 >= argc) return std::nullopt;
        // The next argument is taken as the value whatever it looks like, even when it starts with
        // dashes, and `++i` keeps the loop from reading it again.
        args.options[a] = argv[++i];
        known = true;
      }
    for (const char* f : flags)
      if (a == f) {
        args.flags.push_back(a);
        known = true;
      }
    if (known) continue;
    // An unlisted name with two dashes is an error rather than a file name, so a package whose
    // name starts that way has to be given as ./--name.
    if (a.starts_with("--")) return std::nullopt;
    args.positional.push_back(a);
  }
  return args;
}

int fail(const std::string& text) {
  std::cerr << "quillan-update-key: " << text << "\n";
  return 1;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the text in a single call and counts a short write as failure. `exclusive` makes the open
// fail when the path exists, which keeps an existing key from being overwritten; otherwise the old
// content is cut off first. `mode` matters only when the open creates the file.
bool write_file(const std::string& path, const std::string& text, mode_t mode, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The call stands to the left of `&& ok`, here and for the close below, so that it runs even
  // after an earlier step failed.
  ok = (::fsync(fd) == 0) && ok;
  return (::close(fd) == 0) && ok;
}

std::string read_password(const char* prompt) {
  std::string password;
  if (::isatty(STDIN_FILENO)) {
    std::cerr << prompt << std::flush;
    termios old{};
    ::tcgetattr(STDIN_FILENO, &old);
    // Starts from the current settings and clears only the echo bit, so line editing still works
    // while typing and `old` can be put back afterwards.
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::getline(std::cin, password);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
  } else {
    std::getline(std::cin, password);
  }
  // Piped input with CRLF line ends would otherwise leave a carriage return in the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// Uses sodium_memzero because a plain fill of a string that is not read again may be optimised
// away. The string keeps its length.
void forget(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

int generate(int argc, char** argv) {
  auto args = parse_args(argc, argv, {"--public", "--secret"}, {"--fast-kdf", "--force"});
  if (!args || !args->get("--public") || !args->get("--secret") || !args->positional.empty())
    return fail(std::string("bad arguments\n") + kUsage);
  std::string password = read_password("Password for the new secret key: ");
  // Only a terminal is asked twice: typing is unseen there, while piped input holds the password
  // on its first line alone.
  if (::isatty(STDIN_FILENO)) {
    std::string again = read_password("Password again: ");
    const bool same = again == password;
    forget(again);
    if (!same) return fail("the passwords differ");
  }
  if (password.empty()) return fail("an empty password is not allowed");

  const auto keys = signing::generate_key_pair();
  const auto strength =
      args->has("--fast-kdf") ? signing::KdfStrength::Interactive : signing::KdfStrength::Sensitive;
  std::string sealed = signing::seal_secret_key(keys, password, strength);
  forget(password);
  const bool exclusive = !args->has("--force");
  // The secret key goes first: if its file exists and --force is missing, the command stops before
  // the public key file is touched.
  if (!write_file(*args->get("--secret"), sealed, 0600, exclusive))
    return fail("cannot write " + *args->get("--secret") + ": " + std::strerror(errno));
  if (!write_file(*args->get("--public"), signing::public_key_text(keys.public_part()), 0644,
                  exclusive))
    return fail("cannot write " + *args->get("--public") + ": " + std::strerror(errno));
  std::cout << signing::public_key_base64(keys.public_part()) << "\n";
  return 0;
}

int sign(int argc, char** argv) {
  auto args = parse_args(argc, argv, {"--secret", "--comment", "--output"}, {"--legacy"});
  if (!args || !args->get("--secret") || args->positional.size() != 1)
    return fail(std::string("bad arguments\n") + kUsage);
  const std::string package = args->positional[0];
  auto sealed = read_file(*args->get("--secret"));
  if (!sealed) return fail("cannot read " + *args->get("--secret"));
  std::string password = read_password("Password of the secret key: ");
  auto keys = signing::open_secret_key(*sealed, password);
  forget(password);
  if (!keys) return fail(keys.error());

  const auto algorithm =
      args->has("--legacy") ? minisign::Algorithm::Legacy : minisign::Algorithm::Prehashed;
  const auto comment =
      args->get("--comment").value_or(signing::default_trusted_comment(package, algorithm));
  auto text = signing::sign_file(*keys, package, comment, algorithm);
  if (!text) return fail(text.error());
  const auto output = args->get("--output").value_or(package + ".sig");
  // Unlike the key files, an existing signature is overwritten without --force, so a package can
  // be signed again.
  if (!write_file(output, *text, 0644, false))
    return fail("cannot write " + output + ": " + std::strerror(errno));
  std::cout << minisign::to_base64(
                   {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()})
            << "\n";
  return 0;
}

int verify(int argc, char** argv) {
  auto args = parse_args(argc, argv, {"--public", "--signature"}, {});
  if (!args || !args->get("--public") || args->positional.size() != 1)
    return fail(std::string("bad arguments\n") + kUsage);
  const std::string package = args->positional[0];
  auto key_text = read_file(*args->get("--public"));
  if (!key_text) return fail("cannot read " + *args->get("--public"));
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return fail(key.error());
  const auto sig_path = args->get("--signature").value_or(package + ".sig");
  auto sig_text = read_file(sig_path);
  if (!sig_text) return fail("cannot read " + sig_path);
  auto sig = minisign::parse_signature(*sig_text);
  if (!sig) return fail(sig.error());
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + package + ": " + std::strerror(errno));
  auto status = minisign::verify_file(*key, *sig, fd);
  ::close(fd);
  if (!status) return fail(status.error());
  // Printed only after verification, because until then the comment is just text from the
  // signature file.
  std::cout << "signature and trusted comment verified\ntrusted comment: " << sig->trusted_comment
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init returns 0 the first time and 1 when the library is already initialised, so only a
  // negative value is a failure.
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate") return generate(argc, argv);
  if (command == "sign") return sign(argc, argv);
  if (command == "verify") return verify(argc, argv);
  std::cerr << kUsage;
  return 2;
}
