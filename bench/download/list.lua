-- POST /file/list of one folder; the folder and the sign-in token come from
-- the environment (LIST_RPATH, LIST_TOKEN).
package.path = os.getenv("BENCH_DIR") .. "/?.lua;" .. package.path
require "report"

wrk.method = "POST"
wrk.body = string.format('{"rpath":"%s","password":""}', os.getenv("LIST_RPATH"))
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("LIST_TOKEN")

function done(summary, latency, requests) report(summary, latency) end
