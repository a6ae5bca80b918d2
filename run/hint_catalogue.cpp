#include "run/hint_catalogue.h"

#include <array>
#include <cstddef>

namespace chprg {
namespace {

using T = OperatorText;

struct Entry {
  OperatorText text;
  std::string_view words;
};

using Table = std::array<Entry, static_cast<std::size_t>(T::count)>;

// Every row in its enumerator's place, so that a table with a row missing or
// out of place does not build.
constexpr bool in_order(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].text) != i || table[i].words.empty()) return false;
  }
  return true;
}

constexpr Table english = {{
    {T::progress, "{0}  {1}/{3} bytes sent, {2} s left"},
    {T::progress_short, "{0} {1}/{3} {2} s"},
    {T::break_ignored,
     "Ctrl-C does not stop the transfer: it goes on to the end, since a radio left with half an "
     "image holds wrong channels."},
    {T::summary_one, "{0} channel from {1} to {2} ({3})"},
    {T::summary_many, "{0} channels from {1} to {2} ({3})"},
    {T::replaced_one, "{0} frequency was replaced by {1} MHz (line {2} {3})"},
    {T::replaced_many, "{0} frequencies were replaced by {1} MHz (line {2} {3})"},
    {T::ignored_one, "{0} text was ignored (line {1} {2})"},
    {T::ignored_many, "{0} texts were ignored (line {1} {2})"},
    {T::run_together, "lines {0}-{1} ran together (LF line ends without CR)"},
    {T::byte_order_mark,
     "the file begins with a UTF-8 byte order mark, read as text of its first field (save it "
     "as plain text)"},
    {T::decimal_comma, "line {0} has decimal commas, and a comma ends a field (write {1})"},
    {T::warning_close, "; chprg-check {0} shows why"},
    {T::trace_not_written, "the trace could not be written to {0}: {1}."},
    {T::result_not_written, "the result could not be written to {0}: {1}."},
    {T::record_is_log,
     "{0} = {1}: that is YAESU.LOG, which the run writes; it is left alone and no {2} is "
     "written."},
    {T::record_is_channel_file,
     "{0} = {1}: that is the channel file; it is left alone and no {2} is written."},
    {T::record_is_other,
     "{0} = {1}: {3} names the same file; neither the trace nor the result is written."},
    {T::record_is_folder, "{0} = {1}: that is a folder; no {2} is written."},
    {T::trace_noun, "trace"},
    {T::result_noun, "result"},
    {T::port_missing_default,
     "{0} is {1} ({2} is not set): no such device. Set {2} to the adapter, e.g. "
     "{2}={4}; chprg-ports lists the serial ports."},
    {T::port_missing_set,
     "{0} is {1} (from {2}): no such device. Is the adapter plugged in? chprg-ports lists the "
     "serial ports."},
    {T::port_not_serial,
     "{0} is {1}, which is no serial port. Set {2} to the adapter; chprg-ports lists the serial "
     "ports."},
    {T::port_permission_group,
     "{0} is {1}: you may not open it. It belongs to the group {3}: join it with "
     "\"sudo usermod -aG {3} $USER\", then log in again."},
    {T::port_permission,
     "{0} is {1}: you may not open it, and no group would let you. Ask the system's "
     "administrator for access, or have a udev rule give the device to a group such as dialout; "
     "chprg-ports shows its owner and mode."},
    {T::port_busy,
     "{0} is {1}: another program holds it (a terminal program, ModemManager, brltty). Close "
     "that program; chprg-ports shows which ports are held."},
    {T::port_variable_empty,
     "{2} is set but empty: set it to the adapter, e.g. {2}={4}, or unset it for the default "
     "port."},
    {T::port_console,
     "{0} is {1}, the system console: it is no port for the radio. Set {2} to the adapter, e.g. "
     "{2}={4}; chprg-ports lists the serial ports."},
    {T::port_unreachable,
     "{0} is {1}: the serial server cannot be reached ({3}). Check the address and that the "
     "server runs."},
    {T::port_closed,
     "{0} is {1}: the serial server closed the connection before the port was open. Is the "
     "port free at the server, and does the server allow this client?"},
    {T::port_unconfirmed,
     "{0} is {1}: the serial server did not confirm 4800 baud, 8N1 over RFC 2217 ({3}). Check "
     "the address, that the server speaks RFC 2217 and that it allows these settings."},
    {T::port_settings,
     "{0} is {1}: its driver does not take 4800 baud, 8N1. Try another adapter or port."},
    {T::port_other, "{0} is {1}: it cannot be opened ({3}). chprg-ports lists the serial ports."},
    {T::port_bare_name,
     "{0} is {1} (from {2}), a name without its folder, which is looked for in the working "
     "folder: the device is {5}. Set {2}={5}."},
    {T::port_com_name,
     "{0} is {1} (from {2}), a Windows name: here a serial port is a device such as {4}. Set {2} "
     "to the adapter's device, e.g. {2}={4}; chprg-ports lists the serial ports."},
    {T::port_no_scheme,
     "{0} is {1} (from {2}), a network address without rfc2217:// before it: a serial server is "
     "named {5}. Set {2}={5}."},
    {T::port_bad_url,
     "{0} is {1} (from {2}): {3}, so nothing was connected to. A serial server is named "
     "rfc2217://HOST:PORT: {2}={5}."},
    {T::url_no_port, "the URL names no port after the host"},
    {T::url_no_host, "the URL names no host"},
    {T::url_bad_host,
     "its host holds characters that no host name has (an IPv6 address goes in brackets)"},
    {T::url_port_not_a_number, "its port is no number"},
    {T::url_text_after_port, "something follows the port (nothing may, not even a \"/\")"},
    {T::url_port_out_of_range, "its port is not one of 1 to 65535"},
    {T::port_word_device,
     "\"{0}\" is no port: the programs take 1 or 2 there (COM1, COM2), so this run uses {1} "
     "({2}). To use {4}, set {3}: {3}={4}"},
    {T::port_word_other,
     "\"{0}\" is no port: the programs take 1 or 2 there (COM1, COM2), so this run uses {1} "
     "({2}). Map the adapter to {1} instead, e.g. {3}={4}; chprg-ports lists the serial ports."},
    {T::not_ready,
     "CTS is not asserted on {0} ({1}): the wrong port, the radio not in input mode, or an "
     "adapter or cable that does not carry CTS. chprg-ports --watch {0} shows the line."},
    {T::not_started,
     "CTS stayed asserted on {0} ({1}) after the two wake-up bytes: the radio did not start "
     "receiving. Check that the data line (TXD) reaches the radio, put it into input mode again "
     "and run again."},
    {T::bad_name_short,
     "\"{0}\" is no DOS name: at most 8 characters, a point and at most 3 more; the programs "
     "would try {1}. Rename or copy the file to {1}."},
    {T::bad_name,
     "\"{0}\" is no DOS name: at most 8 characters, a point and at most 3 more, none of "
     "* ? \" + , : ; < = > [ ] |. chprg-check explains the rules."},
    {T::other_drive, "\"{0}\" names another drive: C: is the only drive, the root of this system."},
    {T::missing_drive, "\"{0}\" names a drive that this computer does not have."},
    {T::path_not_found,
     "a folder named in \"{0}\" does not exist; names are looked up from the working folder."},
    {T::file_not_found,
     "there is no file {1} in {2}; names are matched there without regard to case, and long "
     "names by their short form. chprg-check {0} tells more."},
    {T::channel_folder, "{1} is a folder, not a channel file."},
    {T::channel_denied, "{1} may not be read ({2})."},
    {T::channel_locked, "another program holds a lock on {1}; close it and run again."},
    {T::channel_read, "{1} could not be read ({2})."},
    {T::log_same,
     "the channel file is YAESU.LOG itself, which the programs overwrite with the image; give "
     "the channel file another name."},
    {T::log_disk_full, "the disk is full: YAESU.LOG ({0}) could not be written."},
    {T::log_not_writable,
     "YAESU.LOG cannot be written in {2} ({1}): the programs write it to the working folder. "
     "Run them in a folder you may write to."},
    {T::log_folder_missing,
     "the working folder {0} is gone; run the program from an existing one."},
    {T::link_lost,
     "the link on {0} ({1}) failed after {2} of 512 bytes ({3}): the radio holds a partial "
     "image. Put it back into input mode and run again."},
    {T::out_of_memory, "the memory ran out; close other programs and run again."},
    {T::out_of_string_space,
     "a field of the channel file is longer than the programs' text memory; the file probably "
     "has no CR LF line ends. chprg-check {0} shows where."},
    {T::number_too_large,
     "a frequency of the channel file is a number too large to hold; chprg-check {0} shows "
     "which."},
    {T::type_mismatch,
     "a frequency of the channel file has a \"%\" or \"&\" suffix that its number does not "
     "fit; chprg-check {0} shows which."},
    {T::past_end,
     "only blanks follow the last field of the channel file; delete them. chprg-check {0} shows "
     "where."},
}};

constexpr Table hungarian = {{
    {T::progress, "{0}  {1}/{3} bájt elküldve, még {2} mp"},
    {T::progress_short, "{0} {1}/{3} {2} mp"},
    {T::break_ignored,
     "A Ctrl-C nem állítja le az átvitelt: az a végéig folytatódik, mert a félig feltöltött rádió "
     "hibás csatornákat tárolna."},
    {T::summary_one, "{0} csatorna: {1} → {2} ({3})"},
    {T::summary_many, "{0} csatorna: {1} → {2} ({3})"},
    {T::replaced_one, "{0} frekvenciát {1} MHz váltott fel ({2}. sor: {3})"},
    {T::replaced_many, "{0} frekvenciát {1} MHz váltott fel ({2}. sor: {3})"},
    {T::ignored_one, "{0} szöveg kimaradt ({1}. sor: {2})"},
    {T::ignored_many, "{0} szöveg kimaradt ({1}. sor: {2})"},
    {T::run_together, "a(z) {0}–{1}. sor összefolyt (LF sorvégek CR nélkül)"},
    {T::byte_order_mark,
     "a fájl UTF-8 bájtsorrend-jellel (BOM) kezdődik, amely az első mező szövegének számít "
     "(mentse egyszerű szövegként)"},
    {T::decimal_comma,
     "a(z) {0}. sor tizedesvesszőt használ, a vessző pedig mezőt zár (helyesen: {1})"},
    {T::warning_close, "; a chprg-check {0} megmutatja, miért"},
    {T::trace_not_written, "a nyomkövetés nem írható ide: {0}: {1}."},
    {T::result_not_written, "az eredmény nem írható ide: {0}: {1}."},
    {T::record_is_log,
     "{0} = {1}: ez a YAESU.LOG, amelyet a futás ír; érintetlen marad, {2} nem készül."},
    {T::record_is_channel_file, "{0} = {1}: ez a csatornafájl; érintetlen marad, {2} nem készül."},
    {T::record_is_other,
     "{0} = {1}: a {3} ugyanezt a fájlt nevezi meg; sem nyomkövetés, sem eredmény nem készül."},
    {T::record_is_folder, "{0} = {1}: ez egy mappa; {2} nem készül."},
    {T::trace_noun, "nyomkövetés"},
    {T::result_noun, "eredmény"},
    {T::port_missing_default,
     "{0} = {1} ({2} nincs beállítva): nincs ilyen eszköz. Állítsa a {2} változót az "
     "átalakítóra, pl. {2}={4}; a chprg-ports kilistázza a soros portokat."},
    {T::port_missing_set,
     "{0} = {1} ({2} szerint): nincs ilyen eszköz. Be van dugva az átalakító? A chprg-ports "
     "kilistázza a soros portokat."},
    {T::port_not_serial,
     "{0} = {1}, ami nem soros port. Állítsa a {2} változót az átalakítóra; a chprg-ports "
     "kilistázza a soros portokat."},
    {T::port_permission_group,
     "{0} = {1}: nincs joga megnyitni. Az eszköz a(z) {3} csoporté: lépjen be a csoportba "
     "(\"sudo usermod -aG {3} $USER\"), majd jelentkezzen be újra."},
    {T::port_permission,
     "{0} = {1}: nincs joga megnyitni, és egyik csoport sem adna jogot. Kérjen hozzáférést a "
     "rendszergazdától, vagy egy udev-szabály adja az eszközt egy csoportnak (pl. dialout); a "
     "chprg-ports megmutatja a tulajdonosát és a jogait."},
    {T::port_busy,
     "{0} = {1}: egy másik program használja (terminálprogram, ModemManager, brltty). Zárja be "
     "azt a programot; a chprg-ports megmutatja, mely portok foglaltak."},
    {T::port_variable_empty,
     "{2} be van állítva, de üres: állítsa az átalakítóra, pl. {2}={4}, vagy törölje az "
     "alapértelmezett porthoz."},
    {T::port_console,
     "{0} = {1}, a rendszerkonzol: ez nem a rádió portja. Állítsa a {2} változót az "
     "átalakítóra, pl. {2}={4}; a chprg-ports kilistázza a soros portokat."},
    {T::port_unreachable,
     "{0} = {1}: a soros szerver nem érhető el ({3}). Ellenőrizze a címet, és hogy fut-e a "
     "szerver."},
    {T::port_closed,
     "{0} = {1}: a soros szerver bontotta a kapcsolatot, mielőtt a port megnyílt volna. Szabad "
     "a port a szerveren, és engedi a szerver ezt a klienst?"},
    {T::port_unconfirmed,
     "{0} = {1}: a soros szerver nem erősítette meg a 4800 baud, 8N1 beállítást RFC 2217 "
     "szerint ({3}). Ellenőrizze a címet, és hogy a szerver ismeri-e az RFC 2217-et és "
     "engedi-e ezt a beállítást."},
    {T::port_settings,
     "{0} = {1}: a meghajtója nem fogadja el a 4800 baud, 8N1 beállítást. Próbáljon másik "
     "átalakítót vagy portot."},
    {T::port_other,
     "{0} = {1}: nem nyitható meg ({3}). A chprg-ports kilistázza a soros portokat."},
    {T::port_bare_name,
     "{0} = {1} ({2}): mappa nélküli név, amelyet a program a munkamappában keres; az eszköz: "
     "{5}. Állítsa be: {2}={5}."},
    {T::port_com_name,
     "{0} = {1} ({2}): ez windowsos név; itt a soros port egy eszköz, például {4}. Állítsa {2} "
     "értékét az átalakító eszközére, pl. {2}={4}; a chprg-ports kilistázza a soros portokat."},
    {T::port_no_scheme,
     "{0} = {1} ({2}): hálózati cím rfc2217:// nélkül; a soros szerver neve: {5}. Állítsa be: "
     "{2}={5}."},
    {T::port_bad_url,
     "{0} = {1} ({2}): {3}, ezért nem történt kapcsolódás. A soros szerver alakja "
     "rfc2217://GÉP:PORT: {2}={5}."},
    {T::url_no_port, "az URL-ben nincs port a gépnév után"},
    {T::url_no_host, "az URL-ben nincs gépnév"},
    {T::url_bad_host,
     "a gépnévben olyan karakter van, amely gépnévben nem lehet (az IPv6-cím szögletes "
     "zárójelbe kerül)"},
    {T::url_port_not_a_number, "a port nem szám"},
    {T::url_text_after_port, "a port után még áll valami (semmi sem állhat ott, \"/\" sem)"},
    {T::url_port_out_of_range, "a port nem 1 és 65535 közötti szám"},
    {T::port_word_device,
     "\"{0}\" nem port: ott a programok csak 1-et vagy 2-t fogadnak el (COM1, COM2), így ez a "
     "futás a(z) {1} portot használja ({2}). A(z) {4} használatához: {3}={4}"},
    {T::port_word_other,
     "\"{0}\" nem port: ott a programok csak 1-et vagy 2-t fogadnak el (COM1, COM2), így ez a "
     "futás a(z) {1} portot használja ({2}). Rendelje inkább az átalakítót a(z) {1} porthoz, pl. "
     "{3}={4}; a chprg-ports kilistázza a soros portokat."},
    {T::not_ready,
     "A CTS nem aktív a(z) {0} porton ({1}): rossz port, a rádió nincs beviteli módban, vagy az "
     "átalakító, illetve a kábel nem viszi át a CTS-t. A chprg-ports --watch {0} mutatja a "
     "vonalat."},
    {T::not_started,
     "A CTS aktív maradt a(z) {0} porton ({1}) a két ébresztő bájt után: a rádió nem kezdte el "
     "a vételt. Ellenőrizze, hogy az adatvonal (TXD) eljut-e a rádióig, tegye újra beviteli "
     "módba, és futtassa újra."},
    {T::bad_name_short,
     "\"{0}\" nem DOS-név: legfeljebb 8 karakter, egy pont és legfeljebb 3 további; a programok "
     "{1} néven keresnék. Nevezze át vagy másolja a fájlt {1} névre."},
    {T::bad_name,
     "\"{0}\" nem DOS-név: legfeljebb 8 karakter, egy pont és legfeljebb 3 további, ezek "
     "nélkül: * ? \" + , : ; < = > [ ] |. A chprg-check elmagyarázza a szabályokat."},
    {T::other_drive,
     "\"{0}\" másik meghajtót nevez meg: csak a C: létezik, ez a rendszer gyökere."},
    {T::missing_drive, "\"{0}\" olyan meghajtót nevez meg, amely ezen a gépen nincs."},
    {T::path_not_found,
     "a(z) \"{0}\" névben szereplő mappa nem létezik; a nevek a munkamappától indulnak."},
    {T::file_not_found,
     "nincs {1} fájl itt: {2}; a nevek kis- és nagybetűtől függetlenül egyeznek, a hosszú nevek "
     "a rövid alakjukkal. A chprg-check {0} többet mond."},
    {T::channel_folder, "{1} mappa, nem csatornafájl."},
    {T::channel_denied, "{1} nem olvasható ({2})."},
    {T::channel_locked, "egy másik program zárolja ezt: {1}; zárja be, és futtassa újra."},
    {T::channel_read, "{1} olvasása nem sikerült ({2})."},
    {T::log_same,
     "a csatornafájl maga a YAESU.LOG, amelyet a programok felülírnak a memóriaképpel; adjon "
     "más nevet a csatornafájlnak."},
    {T::log_disk_full, "megtelt a lemez: a YAESU.LOG ({0}) nem írható."},
    {T::log_not_writable,
     "a YAESU.LOG nem írható ide: {2} ({1}); a programok a munkamappába írják. Olyan mappában "
     "futtassa őket, ahová írhat."},
    {T::log_folder_missing,
     "a munkamappa ({0}) már nem létezik; egy létező mappából futtassa a programot."},
    {T::link_lost,
     "a kapcsolat a(z) {0} porton ({1}) megszakadt {2} bájt után az 512-ből ({3}): a rádióban "
     "csak részleges kép van. Tegye vissza beviteli módba, és futtassa újra."},
    {T::out_of_memory, "elfogyott a memória; zárjon be más programokat, és futtassa újra."},
    {T::out_of_string_space,
     "a csatornafájl egy mezője hosszabb a programok szövegmemóriájánál; a fájlban valószínűleg "
     "nincsenek CR LF sorvégek. A chprg-check {0} megmutatja, hol."},
    {T::number_too_large,
     "a csatornafájl egyik frekvenciája túl nagy szám; a chprg-check {0} megmutatja, melyik."},
    {T::type_mismatch,
     "a csatornafájl egyik frekvenciájának \"%\" vagy \"&\" utótagja nem illik a számhoz; a "
     "chprg-check {0} megmutatja, melyik."},
    {T::past_end,
     "a csatornafájl utolsó mezője után csak szóközök állnak; törölje őket. A chprg-check {0} "
     "megmutatja, hol."},
}};

static_assert(in_order(english), "one English text for each OperatorText, in order");
static_assert(in_order(hungarian), "one Hungarian text for each OperatorText, in order");

}  // namespace

std::string_view operator_text(OperatorText text, Language language) {
  const auto index = static_cast<std::size_t>(text);
  if (index >= english.size()) return {};
  return (language == Language::hungarian ? hungarian : english)[index].words;
}

}  // namespace chprg
