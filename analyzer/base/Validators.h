#pragma once
// Validators of typed addresses and protocol identifiers. Every edit field where the user types
// a value of the MediaSpec family (the filter editor's address fields and protocol page, the
// name table's entry editor) carries one validator chosen by the value's kind. A validator
// decides whether the text is a well-formed value of its kind or the name of a name-table entry
// of that kind, and supplies the label, the all-zero text, the error text, the examples and a
// fresh value of its kind to the dialog that uses it.
//
// The grammar is strict: no white space anywhere, and the text must end right after the last
// component. It accepts only texts that MediaSpec::Read turns into the value the user means:
//   Ethernet type  four hex digits ("809b", "$809b", "0x809b"), "*", or two components of one
//                  or two hex digits joined by "-" ("0x80-9b", "*-9b")
//   LSAP           one component of one or two hex digits ("e0", "$e0", "0xe0")
//   SNAP           five components of one or two hex digits, separated by "-" or ":"
//   Ethernet, Token Ring  six components of one or two hex digits, separated by "-", "." or ":"
//   AppleTalk      net (0-65535) "." node (0-255)
//   IP             four components 0-255 joined by "."
//   DECnet         area (0-63) "." node (0-1023), what the two raw bytes of the address hold
// A hex component may carry the prefix "$" or "0x" (lower-case x); a decimal or hex component
// may be "*" alone. A digit run whose value does not fit in 32 bits exceeds every limit.
//
// While `lenient` is set a validator accepts every text (the dialogs set it while the user
// types and clear it only for their explicit checks). The error dialog itself is a window and
// lives with the user interface; ErrorLine gives its first line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/base/MediaSpec.h"

namespace zx {

// True when `text` has the form of a value of `kind` (names not consulted). Kinds without a
// validator of their own (the Ethernet address, the protocol-tree id, numbers beyond the last
// kind) use the Ethernet address form, as CreateAddressValidator does.
bool CheckAddressText(MediaSpecKind kind, std::string_view text);

// Answers whether the program's name table holds an entry of exactly this name (names compare
// without regard to case) whose value is of `kind`.
using ValidatorNameLookup = std::function<bool(std::string_view name, MediaSpecKind kind)>;
// Installs the name-table look-up the validators fall back on; an empty function means there is
// no name table, and only the grammar counts.
void SetValidatorNameLookup(ValidatorNameLookup lookup);

// What sets the validators of the kinds apart besides their grammar: their kind and texts.
struct ValidatorTexts {
  MediaSpecKind kind;
  std::string_view label;
  std::string_view emptyText;  // the all-zero text
  std::string_view errorText;
  std::string_view examples;   // several lines separated by CR LF
  std::uint8_t fullMask;       // the mask with every component of the kind specified
};

class zxValidator {
 public:
  virtual ~zxValidator() = default;

  // Stores the text (shown by the error dialog) and returns true; every validator of a kind
  // calls it first and then judges the text.
  virtual bool IsValid(std::string_view text);

  virtual std::string_view GetLabel() const { return texts_.label; }
  // The all-zero text the dialogs put in the edit when its text fails the strict check.
  virtual std::string_view GetEmptyText() const { return texts_.emptyText; }
  virtual std::string_view GetErrorText() const { return texts_.errorText; }
  // Several lines separated by CR LF.
  virtual std::string_view GetExamples() const { return texts_.examples; }
  // A new value of the validator's kind, all fields zero, every component specified.
  virtual std::unique_ptr<MediaSpec> NewValue() const;
  // The kind of the name-table entries whose names this validator accepts.
  MediaSpecKind Kind() const noexcept { return texts_.kind; }

  // The text last given to IsValid.
  const std::string& Text() const noexcept { return text_; }
  // The error dialog's first line: the stored text in double quotes, a blank, the error text.
  std::string ErrorLine() const;

  // While true, IsValid accepts every text.
  bool lenient = false;

 protected:
  explicit zxValidator(const ValidatorTexts& texts) : texts_(texts) {}
  // The check after storing the text: lenient, then the form, then the name table.
  bool Judge(std::string_view text) const;

 private:
  const ValidatorTexts& texts_;
  std::string text_;
};

// The validator of one kind: the stored text, then Judge.
class KindValidator : public zxValidator {
 public:
  bool IsValid(std::string_view text) override { return zxValidator::IsValid(text) && Judge(text); }

 protected:
  using zxValidator::zxValidator;
};

class EtherProtoVal final : public KindValidator { public: EtherProtoVal(); };
class LsapProtoVal final : public KindValidator { public: LsapProtoVal(); };
class SnapProtoVal final : public KindValidator { public: SnapProtoVal(); };
class EtherVal final : public KindValidator { public: EtherVal(); };
class TokenVal final : public KindValidator { public: TokenVal(); };
class ATVal final : public KindValidator { public: ATVal(); };
class IPVal final : public KindValidator { public: IPVal(); };
class DECVal final : public KindValidator { public: DECVal(); };

// A new validator for a value kind: 0 EtherProtoVal, 1 LsapProtoVal, 2 SnapProtoVal, 4 ATVal,
// 5 IPVal, 6 DECVal, 8 TokenVal, any other number EtherVal. Not lenient, no stored text.
std::unique_ptr<zxValidator> CreateAddressValidator(int kind);

}  // namespace zx
