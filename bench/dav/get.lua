-- GET of the URL given, with the credentials of DAV_AUTH when set.
package.path = os.getenv("BENCH_DIR") .. "/../download/?.lua;" .. package.path
require "report"

local auth = os.getenv("DAV_AUTH")
if auth and auth ~= "" then wrk.headers["Authorization"] = auth end

function done(summary, latency, requests) report(summary, latency) end
