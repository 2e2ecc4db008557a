#!/usr/bin/env bash
# Many stations, one store: STATIONS simulated stations (one process, one broker connection each)
# publish an interval row a second through one mosquitto to quorvel-ingest into PostgreSQL, all
# started here in a temporary folder on free ports of 127.0.0.1 and stopped by their process ids.
#   bash bench/stations.sh [STATIONS=1000] [SECONDS=30] [BACKLOG_SECONDS=60]
# 1. Steady: STATIONS rows a second for SECONDS: the rows per second stored and the delay from
#    publish to row (received_utc - end_utc; end_utc is the moment of publishing).
# 2. Backlog: the ingest away while the stations publish BACKLOG_SECONDS of rows, which wait in
#    its session at the broker; then `quorvel-ingest --once` drains them: its rows per second.
set -euo pipefail
cd "$(dirname "$0")/.."
stations=${1:-1000}
seconds=${2:-30}
backlog=${3:-60}
bash tools/setup-debian.sh bench
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)" --target quorvel-ingest stations_bench >/dev/null
ingest_bin="$PWD/build/tools/quorvel-ingest/quorvel-ingest"
bench_bin="$PWD/build/bench/stations_bench"
ulimit -n "$(( stations * 2 + 1024 ))"

work=$(mktemp -d)
chmod 755 "$work"
pids=()
pg_pid=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    if [ -n "$pg_pid" ]; then
        kill -INT "$pg_pid" 2>/dev/null || true
        while kill -0 "$pg_pid" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$pg_pid/status" 2>/dev/null; do sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mq_port=$(free_port)
pg_port=$(free_port)

# PostgreSQL of its own (as the user postgres under root).
as=""
mkdir -p "$work/pg" "$work/broker"
if [ "$(id -u)" -eq 0 ]; then
    as="runuser -u postgres --"
    chown postgres "$work/pg"
    chown mosquitto "$work/broker"
fi
pgbin=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
$as "$pgbin/initdb" -D "$work/pg/data" -A trust -U quorvel >"$work/initdb.txt" 2>&1
$as "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log.txt" -w \
    -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
pg_pid=$(head -1 "$work/pg/data/postmaster.pid")
database="postgresql://quorvel@127.0.0.1:$pg_port/postgres"
psql_() { psql -X -At -h 127.0.0.1 -p "$pg_port" -U quorvel -d postgres -c "$1"; }

cat > "$work/broker/mosquitto.conf" <<CONF
listener $mq_port 127.0.0.1
allow_anonymous true
persistence true
persistence_location $work/broker/
max_queued_messages 0
max_connections -1
CONF
mosquitto -c "$work/broker/mosquitto.conf" >"$work/broker/log.txt" 2>&1 &
pids+=($!)
until (exec 3<>"/dev/tcp/127.0.0.1/$mq_port") 2>/dev/null; do sleep 0.1; done

"$ingest_bin" "mqtt://127.0.0.1:$mq_port" "$database" 2>"$work/ingest.txt" &
ingest_pid=$!
pids+=($ingest_pid)
until psql_ "SELECT 1 FROM intervals LIMIT 1" >/dev/null 2>&1; do sleep 0.1; done
sleep 1  # subscribed

echo "1. steady: $stations stations, a row a second each, for $seconds s"
"$bench_bin" "$mq_port" "$stations" "$seconds"
rows=$(( stations * seconds ))
for _ in $(seq 600); do
    [ "$(psql_ "SELECT count(*) FROM intervals")" -ge "$rows" ] && break
    sleep 0.1
done
psql_ "SELECT 'rows ' || count(*) || ', ' ||
              round(count(*) / extract(epoch FROM max(received_utc) - min(received_utc))) || ' rows/s stored; delay from publish to row: median ' ||
              round(1000 * percentile_cont(0.5) WITHIN GROUP (ORDER BY extract(epoch FROM received_utc - end_utc)))::int || ' ms, 95 % ' ||
              round(1000 * percentile_cont(0.95) WITHIN GROUP (ORDER BY extract(epoch FROM received_utc - end_utc)))::int || ' ms, 99 % ' ||
              round(1000 * percentile_cont(0.99) WITHIN GROUP (ORDER BY extract(epoch FROM received_utc - end_utc)))::int || ' ms, max ' ||
              round(1000 * max(extract(epoch FROM received_utc - end_utc)))::int || ' ms'
       FROM intervals"

echo "2. backlog: $backlog s of rows while the ingest is away, then drained"
kill "$ingest_pid"; wait "$ingest_pid" || true
psql_ "TRUNCATE intervals" >/dev/null
"$bench_bin" "$mq_port" "$stations" "$backlog"
start=$(date +%s.%N)
"$ingest_bin" --once --idle 1 "mqtt://127.0.0.1:$mq_port" "$database" 2>>"$work/ingest.txt"
end=$(date +%s.%N)
stored=$(psql_ "SELECT count(*) FROM intervals")
python3 -c "print(f'rows {$stored} of {$(( stations * backlog ))} drained in {$end - $start - 1:.2f} s (less the 1 s idle wait): {$stored / ($end - $start - 1):.0f} rows/s')"
