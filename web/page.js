// The page around gridview: it runs the program once a sheet is known (the
// bundled one, ?sheet=NAME, a file chosen or dropped), shows what the
// program writes under the canvas, a line a line, and its exit status, and
// offers the window's close request and another run. Each run is a fresh
// instance of the same compiled program, given the sheet's name as its one
// argument and the sheet itself as a file of that name.
//
// The first run's sheet and the compiled program were asked for in the
// page's head (window.gridviewStart); each run's instance is made while its
// sheet is still on its way, so only the program's own run waits for it.
// Marks on the page's performance timeline say when an instance was ready
// (gridview-ready), when the program started (gridview-main) and when its
// page first reached the canvas (gridview-first-frame, the back end's).
(() => {
  // Strict inside: make web writes this script into the page after the
  // program's glue, in one element, where a directive at the top would be
  // none.
  'use strict';

  const canvas = document.getElementById('screen');
  const controls = document.getElementById('controls');
  const output = document.getElementById('output');
  const status = document.getElementById('status');
  const closeButton = document.getElementById('close');
  const againButton = document.getElementById('again');
  const picker = document.getElementById('pick');

  const start = window.gridviewStart;
  let running = null; // { stop, ended } of the run in progress
  let lastRun = null; // { argument, bytes }, for another run

  // The controls show on the frame after the one with the first run's page
  // (or its text), or after a moment of loading, whichever comes first.
  const showControls = () => { controls.hidden = false; };
  const showControlsAnyway = setTimeout(showControls, 300);
  function showControlsAfterNextFrame() {
    clearTimeout(showControlsAnyway);
    requestAnimationFrame(() => requestAnimationFrame(showControls));
  }

  function showLine(line) {
    output.append(line + '\n');
  }

  async function stopRunning() {
    if (!running) return;
    running.stop();
    await running.ended;
  }

  // Runs the program on argument with bytes (or a promise of them; null is
  // no file) as the file of that name.
  async function run(argument, bytes) {
    await stopRunning();
    output.textContent = '';
    status.textContent = 'Running';
    delete status.dataset.exitStatus;
    againButton.disabled = true;
    closeButton.disabled = false;
    let end;
    const ended = new Promise((resolve) => { end = resolve; });
    let started = false;
    let stopped = false;
    const module = {
      canvas,
      thisProgram: 'gridview',
      noInitialRun: true,
      print: showLine,
      printErr: showLine,
      gridviewFiles: {},
      instantiateWasm(imports, receive) {
        start.program.then((compiled) => WebAssembly.instantiate(compiled, imports)).then(receive,
          (error) => end({ code: 'abort', text: `gridview could not be loaded: ${error}` }));
        return {};
      },
      onExit: (code) => end({ code, text: `gridview ended with status ${code}` }),
      onAbort: (what) => end({ code: 'abort', text: `gridview stopped: ${what}` }),
    };
    // Once started, the program asks for the window's close itself; before,
    // the run is only dropped.
    const stop = () => {
      if (started) {
        if (module.gridviewRequestClose) module.gridviewRequestClose();
      } else if (!stopped) {
        stopped = true;
        end({ code: 'stopped', text: 'gridview was stopped before it started' });
      }
    };
    running = { stop, ended };
    const ready = createGridview(module).then((instance) => {
      performance.mark('gridview-ready');
      return instance;
    });
    Promise.all([ready, bytes]).then(([instance, sheet]) => {
      lastRun = { argument, bytes: sheet };
      if (stopped) return;
      // The program's one file: the sheet, under the name it is given. A
      // sheet that could not be had is no file, and the open fails.
      if (sheet) module.gridviewFiles = { [argument]: sheet };
      started = true;
      performance.mark('gridview-main');
      // It returns once the program waits, its page on the canvas, or ends.
      instance.callMain([argument]);
      showControlsAfterNextFrame();
    });
    const { code, text } = await ended;
    if (running && running.ended === ended) running = null;
    status.textContent = text;
    status.dataset.exitStatus = code;
    closeButton.disabled = true;
    againButton.disabled = lastRun === null;
  }

  async function runFile(file) {
    if (file) await run(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  closeButton.addEventListener('click', () => {
    if (running) running.stop();
  });
  againButton.addEventListener('click', () => {
    if (lastRun) run(lastRun.argument, lastRun.bytes);
  });
  picker.addEventListener('change', () => {
    runFile(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    runFile(event.dataTransfer.files[0]);
  });

  run(start.argument, start.sheet);
})();
