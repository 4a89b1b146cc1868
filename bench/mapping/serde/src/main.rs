// Reads the snapshot JSON that bench_mapping wrote and times serde_json writing it back, the
// floor of mapping and writing the same records. Prints "write-ms <median> bytes <n>".
use std::time::Instant;

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let text = std::fs::read(&args[1]).expect("read input");
    let iters: usize = args[2].parse().expect("iterations");
    let value: serde_json::Value = serde_json::from_slice(&text).expect("parse input");
    let mut out = Vec::with_capacity(text.len());
    let mut times = Vec::new();
    for _ in 0..iters {
        out.clear();
        let start = Instant::now();
        serde_json::to_writer(&mut out, &value).expect("write");
        times.push(start.elapsed().as_secs_f64() * 1000.0);
    }
    times.sort_by(|a, b| a.partial_cmp(b).unwrap());
    println!("write-ms {:.4} bytes {}", times[times.len() / 2], out.len());
}
