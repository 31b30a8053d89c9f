#pragma once
// The package list reply applied to the clinic database: the settings, the statements and the
// selection of the newer packages into tmem; or, when nothing is newer, the end of the run.

#include "Clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvio {

class Model;
struct ReplyCredentials;
struct RunContext;

// MAJ.DATES of the row named nom as read (CHAR padding kept), or nothing when MAJ has none. Runs
// in IBTransaction1, which must be active; the select is closed first. An offer is looked up under
// its record name (PackageOffers.h): HALVIO27 is stored as HALVIO26.
std::optional<std::string> installedDates(Model& model, const std::string& nom);

// The log line of a run that is not stamped because a statement of its reply was left out.
std::string notStampedLine();

// `reply` is the body of the service's answer. A reply that replyFault() refuses, or in signed mode
// (`credentials` with a public key) one that authenticityFault() refuses, is logged and ends the run
// without packages, leaving the database untouched and SETUP.MAJ unstamped. A signed reply that
// passes leaves its package digests in ctx.signedPackages for the transfer to check the files with.
// Each record is offered to the transfer once, at the latest date among the pending offers; the
// others are logged (PackageOffers.h). A statement of the reply blocked past the wait by a record
// another workstation holds is logged and left out (ctx.blockedReplyStatements), and the run is then
// not stamped. Other database and file errors propagate (the run has no handling of its own for
// them).
//
// What the reply leaves to the caller: PackagesPending when tmem holds newer packages, sorted, for
// the transfer (the run's end then follows the transfer); otherwise the run has ended, the close
// timer started: UpToDate shows the end panel and stamps SETUP.MAJ (unless a statement was left
// out), Refused says in the log that nothing was installed.
enum class ReplyOutcome { Refused, UpToDate, PackagesPending };

ReplyOutcome applyPackageListReply(RunContext& ctx, std::string_view reply, const Clock& now,
                           const ReplyCredentials* credentials = nullptr);

} // namespace halvio
